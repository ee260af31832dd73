# The lock tests' helper program (a second holder of "update.lock") and their
# link fixtures, remade on every build.
add_executable(keza-lock-holder "${PROJECT_SOURCE_DIR}/tests/support/lock_holder.cpp")
target_link_libraries(keza-lock-holder PRIVATE keza)
keza_warnings(keza-lock-holder)

set(KEZA_LOCK_FIXTURE_DIR "${CMAKE_CURRENT_BINARY_DIR}/lock-fixtures")
add_custom_target(keza-lock-fixtures
  COMMAND ${CMAKE_COMMAND} -DROOT=${KEZA_LOCK_FIXTURE_DIR}
          -P "${PROJECT_SOURCE_DIR}/tests/support/lock_fixtures_make.cmake"
  VERBATIM)

list(APPEND KEZA_FOLDER_DEFINITIONS
  KEZA_LOCK_HOLDER="$<TARGET_FILE:keza-lock-holder>"
  KEZA_LOCK_FIXTURES="${KEZA_LOCK_FIXTURE_DIR}")
list(APPEND KEZA_FOLDER_DEPENDENCIES keza-lock-holder keza-lock-fixtures)
