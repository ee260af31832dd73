# The launcher stand-in that the repaired client starts, and one release
# server port for all end-to-end tests (the test tool has it built in).
add_executable(keza-fake-launcher "${CMAKE_CURRENT_SOURCE_DIR}/support/fake_launcher.cpp")
keza_warnings(keza-fake-launcher)
list(APPEND KEZA_FOLDER_DEFINITIONS
  KEZA_FAKE_LAUNCHER="$<TARGET_FILE:keza-fake-launcher>"
  KEZA_TEST_HELPER="$<TARGET_FILE:keza-test-helper>"
  KEZA_LOCK_HOLDER="$<TARGET_FILE:keza-lock-holder>")
list(APPEND KEZA_FOLDER_DEPENDENCIES keza-fake-launcher keza-test-helper keza-lock-holder)
list(APPEND KEZA_FOLDER_TEST_PROPERTIES RESOURCE_LOCK keza-release-port)
