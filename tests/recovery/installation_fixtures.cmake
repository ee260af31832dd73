# The link fixtures and helper program of tests/platform serve here too.
list(APPEND KEZA_FOLDER_DEFINITIONS
  KEZA_LINK_FIXTURES="${KEZA_LINK_FIXTURES}"
  KEZA_TEST_HELPER="$<TARGET_FILE:keza-test-helper>")
list(APPEND KEZA_FOLDER_DEPENDENCIES keza-test-helper keza-link-fixtures)
