# The test programs, each registered with CTest by tambrello_add_tests (cmake/Tests.cmake). Those of
# the plug-in's code in-process (TambrelloTests, EnduranceTests) link its own compiled code through
# TambrelloTestCode (cmake/TestCode.cmake), shared with the benchmark; the others run the built
# programs and bundle, or need neither. A new test file is added to its program's list here.
include (${CMAKE_CURRENT_LIST_DIR}/ConformanceTests.cmake)

if (WIN32)
    include (${CMAKE_CURRENT_LIST_DIR}/windows/WindowsTests.cmake)
    return()
endif()

include (${CMAKE_CURRENT_LIST_DIR}/ReceiverTests.cmake)

# These run the plug-in's code, in-process or as the built bundle, whose link must be pointed at the
# tests' own loopback listeners: without the test seam it would try the desktop application's port.
if (NOT TAMBRELLO_TEST_SEAMS)
    message (STATUS "TAMBRELLO_TEST_SEAMS is off: the unit, host, snapshot, end-to-end and endurance tests are not built")
    return()
endif()

# Unit and integration tests of the plug-in's code.
add_executable (TambrelloTests
    ${CMAKE_CURRENT_LIST_DIR}/AudioMessageTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioThreadCallsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameRingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IncomingFramesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkBackOffTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkSchedulingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinkTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreparedStateThreadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SystemCallCounterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThreadStoppingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/TestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/FailingAllocations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/CallCounting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/LibcStandIns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/StalledWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/SystemCallCounter.cpp)

target_link_libraries (TambrelloTests PRIVATE TambrelloTestCode GTest::gtest)

tambrello_add_tests (TambrelloTests SANITIZERS address thread)

include (${CMAKE_CURRENT_LIST_DIR}/HostTests.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/SnapshotTests.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/EndToEndTests.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/EnduranceTests.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/WineEndToEndTests.cmake)
