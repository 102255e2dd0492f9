# Endurance and fault runs of the link through the processor: a long stream through a connected link,
# receiver restarts while streaming, and hostile receivers, each checked for nothing lost and for
# threads, descriptors and memory back where they started. Short by default, for the test command;
# scripts/endurance.sh runs the full sizes (and an AddressSanitizer build for leaks).

find_package (GTest REQUIRED)
include (GoogleTest)

juce_add_console_app (EnduranceTests PRODUCT_NAME "EnduranceTests")

target_sources (EnduranceTests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/EnduranceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/TestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/TestLog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/LoopbackListener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../bench/LoopbackReceiver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../bench/ProcessStats.cpp)

target_include_directories (EnduranceTests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)

target_compile_definitions (EnduranceTests PRIVATE
    $<FILTER:$<TARGET_PROPERTY:TambrelloPlugin,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION>
    JUCE_MODAL_LOOPS_PERMITTED=1
    TAMBRELLO_TEST_SEAMS=1
    TAMBRELLO_ENDURANCE_PROGRAM=1)

target_link_libraries (EnduranceTests PRIVATE PluginCode GTest::gtest)

gtest_discover_tests (EnduranceTests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS endurance)
