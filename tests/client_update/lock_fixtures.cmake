# The lock tests' helper program (a second holder of "update.lock") and their
# link fixtures, remade on every build.
add_executable(keza-lock-holder "${PROJECT_SOURCE_DIR}/tests/support/lock_holder.cpp")
target_link_libraries(keza-lock-holder PRIVATE keza)
keza_warnings(keza-lock-holder)

# Under Wine the fixtures live on drive C: of the build's prefix, because
# Wine reports Z:\ itself (a link to /) as a reparse point.
if(KEZA_WINDOWS)
  set(KEZA_LOCK_FIXTURE_DIR "${KEZA_WINEPREFIX}/drive_c/lock-fixtures")
  set(KEZA_LOCK_FIXTURE_PATH "C:/lock-fixtures")
else()
  set(KEZA_LOCK_FIXTURE_DIR "${CMAKE_CURRENT_BINARY_DIR}/lock-fixtures")
  set(KEZA_LOCK_FIXTURE_PATH "${KEZA_LOCK_FIXTURE_DIR}")
endif()
add_custom_target(keza-lock-fixtures
  COMMAND ${CMAKE_COMMAND} -DROOT=${KEZA_LOCK_FIXTURE_DIR}
          -P "${PROJECT_SOURCE_DIR}/tests/support/lock_fixtures_make.cmake"
  VERBATIM)

list(APPEND KEZA_FOLDER_DEFINITIONS
  KEZA_LOCK_HOLDER="$<TARGET_FILE:keza-lock-holder>"
  KEZA_LOCK_FIXTURES="${KEZA_LOCK_FIXTURE_PATH}")
list(APPEND KEZA_FOLDER_DEPENDENCIES keza-lock-holder keza-lock-fixtures)
