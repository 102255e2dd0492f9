find_package (GTest REQUIRED)
include (GoogleTest)
include (${CMAKE_CURRENT_LIST_DIR}/../tests/Tests.cmake)
