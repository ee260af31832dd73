# The package tests open launcher packages made by real tools.
include("${CMAKE_CURRENT_LIST_DIR}/../support/make_archives.cmake")
