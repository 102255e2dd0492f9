# End-to-end tests: the headless host runs the real built bundle, whose link streams to the real
# receiver on a loopback port the test chooses.
include (${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)

add_executable (EndToEndTests ${CMAKE_CURRENT_LIST_DIR}/EndToEndTests.cpp)

target_link_libraries (EndToEndTests PRIVATE TambrelloProcessTestSupport GTest::gtest_main)

target_link_libraries (EndToEndTests PRIVATE TambrelloWarnings)

target_compile_definitions (EndToEndTests PRIVATE
    TAMBRELLO_HOST_PATH="$<TARGET_FILE:tambrello-host>"
    TAMBRELLO_RECEIVER_PATH="$<TARGET_FILE:tambrello-receiver>"
    TAMBRELLO_E2E_BUNDLE="${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/$<CONFIG>/VST3/TambrelloPlugin.vst3")

add_dependencies (EndToEndTests tambrello-host tambrello-receiver TambrelloPlugin_VST3)

tambrello_add_tests (EndToEndTests TIMEOUT 600 RUN_SERIAL LABELS endtoend)
