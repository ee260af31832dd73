# The ZIP archives of the reader and package tests, made at build time by
# Python's zipfile and Info-ZIP's zip into one folder of the build tree.
# Included by every test folder that opens them; defines the target once.
set(KEZA_TEST_ARCHIVES "${CMAKE_BINARY_DIR}/test-archives")
if(NOT TARGET keza-test-archives)
  find_program(KEZA_PYTHON NAMES python3 python REQUIRED)
  find_program(KEZA_ZIP_COMMAND zip REQUIRED)
  set(script "${PROJECT_SOURCE_DIR}/tests/support/make_archives.py")
  add_custom_command(
    OUTPUT "${KEZA_TEST_ARCHIVES}/archives.stamp"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${KEZA_TEST_ARCHIVES}"
    COMMAND "${KEZA_PYTHON}" "${script}" --zip "${KEZA_ZIP_COMMAND}"
            --out "${KEZA_TEST_ARCHIVES}"
            --stamp "${KEZA_TEST_ARCHIVES}/archives.stamp"
    DEPENDS "${script}"
    COMMENT "Making the test ZIP archives"
    VERBATIM)
  add_custom_target(keza-test-archives
    DEPENDS "${KEZA_TEST_ARCHIVES}/archives.stamp")
endif()
list(APPEND KEZA_FOLDER_DEFINITIONS KEZA_TEST_ARCHIVES="${KEZA_TEST_ARCHIVES}")
list(APPEND KEZA_FOLDER_DEPENDENCIES keza-test-archives)
