# Unit and integration tests of the plug-in's code, built against the same sources as the plug-in.
juce_add_console_app (TambrelloTests PRODUCT_NAME "TambrelloTests")

file (GLOB tambrelloTestSources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Tests.cpp)
list (FILTER tambrelloTestSources EXCLUDE REGEX "(Receiver|EndToEnd|Conformance|Host|Snapshot|Endurance)Tests\\.cpp$")

target_sources (TambrelloTests PRIVATE
    ${tambrelloTestSources}
    ${CMAKE_CURRENT_LIST_DIR}/support/TestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/TestLog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/FailingAllocations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/LoopbackListener.cpp)

target_include_directories (TambrelloTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

# The plug-in's own JucePlugin_* settings, so the processor reports the same name and version.
target_compile_definitions (TambrelloTests PRIVATE
    $<FILTER:$<TARGET_PROPERTY:TambrelloPlugin,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION>
    JUCE_MODAL_LOOPS_PERMITTED=1
    TAMBRELLO_TEST_SEAMS=1)

target_link_libraries (TambrelloTests PRIVATE PluginCode GTest::gtest)

gtest_discover_tests (TambrelloTests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

include (${CMAKE_CURRENT_LIST_DIR}/ReceiverTests.cmake)
include (${CMAKE_CURRENT_LIST_DIR}/ConformanceTests.cmake)

# These run the built bundle, whose link must be pointed at the tests' own loopback listeners:
# without the test seam it would try the desktop application's port.
if (TAMBRELLO_TEST_SEAMS)
    foreach (extraTests Host Snapshot EndToEnd Endurance)
        if (EXISTS ${CMAKE_CURRENT_LIST_DIR}/${extraTests}Tests.cmake AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/${extraTests}Tests.cpp)
            include (${CMAKE_CURRENT_LIST_DIR}/${extraTests}Tests.cmake)
        endif()
    endforeach()
else()
    message (STATUS "TAMBRELLO_TEST_SEAMS is off: the host, snapshot and end-to-end tests are not built")
endif()
