# The process guard tests' stand-in for a watched process.
add_executable(keza-guard-helper "${PROJECT_SOURCE_DIR}/tests/support/guard_helper.cpp")
keza_warnings(keza-guard-helper)
if(KEZA_WINDOWS)
  target_link_libraries(keza-guard-helper PRIVATE user32)
endif()

list(APPEND KEZA_FOLDER_DEFINITIONS KEZA_GUARD_HELPER="$<TARGET_FILE:keza-guard-helper>")
list(APPEND KEZA_FOLDER_DEPENDENCIES keza-guard-helper)
