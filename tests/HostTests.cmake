# Tests of the headless host: they run the built tambrello-host as a child process against the
# built plug-in bundle, so they need both targets. Plain C++ and GoogleTest, no JUCE: the output
# files are read back by the tests' own WAV parser.

# The bundle the tests load: the one this build tree makes, unless a stand-alone build of the host
# points them at another.
set (TAMBRELLO_HOST_TESTS_BUNDLE "${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/$<CONFIG>/VST3/TambrelloPlugin.vst3"
     CACHE STRING "The TambrelloPlugin.vst3 bundle that HostTests load")

include (${CMAKE_CURRENT_LIST_DIR}/TestSupport.cmake)

add_executable (HostTests ${CMAKE_CURRENT_LIST_DIR}/HostTests.cpp)

target_link_libraries (HostTests PRIVATE TambrelloProcessTestSupport GTest::gtest_main)

target_compile_definitions (HostTests PRIVATE
    TAMBRELLO_HOST_PATH="$<TARGET_FILE:tambrello-host>"
    TAMBRELLO_HOST_TESTS_BUNDLE="${TAMBRELLO_HOST_TESTS_BUNDLE}")

add_dependencies (HostTests tambrello-host TambrelloPlugin_VST3)
target_link_libraries (HostTests PRIVATE TambrelloWarnings)

tambrello_add_tests (HostTests TIMEOUT 300)
