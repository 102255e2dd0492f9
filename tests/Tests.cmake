# The tests. Those of the plug-in's code in-process (TambrelloTests, EnduranceTests) link its own
# compiled code through TambrelloTestCode (cmake/TestCode.cmake), shared with the benchmark; the
# others run the built programs and bundle, or need neither.
include (${CMAKE_CURRENT_LIST_DIR}/ReceiverTests.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/ConformanceTests.cmake)

# These run the plug-in's code, in-process or as the built bundle, whose link must be pointed at the
# tests' own loopback listeners: without the test seam it would try the desktop application's port.
if (TAMBRELLO_TEST_SEAMS)
    # Unit and integration tests of the plug-in's code.
    file (GLOB tambrelloTestSources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Tests.cpp)
    list (FILTER tambrelloTestSources EXCLUDE REGEX "(Receiver|EndToEnd|Conformance|StateSafety|Host|Snapshot|Endurance)Tests\\.cpp$")

    add_executable (TambrelloTests
        ${tambrelloTestSources}
        ${CMAKE_CURRENT_LIST_DIR}/support/TestMain.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/FailingAllocations.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/CallCounting.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/LibcStandIns.cpp)

    target_link_libraries (TambrelloTests PRIVATE TambrelloTestCode GTest::gtest)

    gtest_discover_tests (TambrelloTests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

    foreach (extraTests Host Snapshot EndToEnd Endurance WineEndToEnd)
        if (EXISTS ${CMAKE_CURRENT_LIST_DIR}/${extraTests}Tests.cmake AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/${extraTests}Tests.cpp)
            include (${CMAKE_CURRENT_LIST_DIR}/${extraTests}Tests.cmake)
        endif()
    endforeach()
else()
    message (STATUS "TAMBRELLO_TEST_SEAMS is off: the unit, host, snapshot, end-to-end and endurance tests are not built")
endif()
