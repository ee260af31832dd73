# A helper program, and client trees with symbolic links made from the Linux
# side. Wine reports a Linux symbolic link to a directory with the
# reparse-point bit, but its drive Z: (the Linux root) is itself a reparse
# point, so for the Windows tests the trees live on drive C: of the build's
# own prefix, where wine-run makes them.
add_executable(keza-test-helper "${CMAKE_CURRENT_SOURCE_DIR}/support/test_helper.cpp")
target_link_libraries(keza-test-helper PRIVATE keza)
keza_warnings(keza-test-helper)
keza_build_config(keza-test-helper "${KEZA_TEST_MANIFEST_URI}" "${KEZA_TEST_PUBLIC_KEY}")

if(KEZA_WINDOWS)
  add_custom_target(keza-link-fixtures)
else()
  set(fixtures "${KEZA_LINK_FIXTURES}")
  add_custom_command(OUTPUT "${fixtures}/stamp"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${fixtures}"
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/support/make_link_fixtures.sh" "${fixtures}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/support/make_link_fixtures.sh"
    VERBATIM)
  add_custom_target(keza-link-fixtures DEPENDS "${fixtures}/stamp")
endif()

list(APPEND KEZA_FOLDER_DEFINITIONS
  KEZA_TEST_HELPER="$<TARGET_FILE:keza-test-helper>"
  KEZA_LINK_FIXTURES="${KEZA_LINK_FIXTURES}")
list(APPEND KEZA_FOLDER_DEPENDENCIES keza-test-helper keza-link-fixtures)
