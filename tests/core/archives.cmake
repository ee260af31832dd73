# The ZIP reader's tests open archives made by real tools.
include("${CMAKE_CURRENT_LIST_DIR}/../support/make_archives.cmake")
