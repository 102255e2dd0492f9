# What every program of this tree that runs the plug-in's code in-process shares: the unit tests,
# the endurance tests and the benchmark. They link the plug-in's own shared-code archive
# (TambrelloPlugin, made by juce_add_plugin), which already holds the plug-in's code and JUCE
# compiled with the plug-in's settings and the test seams, so a tree compiles JUCE once for the
# plug-in and all of them (each program compiling its own JUCE cost a few CPU minutes).
#
# This library adds the test-support code, compiled with the archive's definitions and include
# paths and passing them on. It exists only in a tree with TAMBRELLO_TEST_SEAMS=ON (CMakeLists.txt):
# without the seams the processors could not be pointed at a test's listener, and the archive
# belongs to a plug-in that may ship. Never linked into anything that ships.
include (${PROJECT_SOURCE_DIR}/tests/TestSupport.cmake)

if (NOT TARGET TambrelloTestCode)
    add_library (TambrelloTestCode STATIC
        ${PROJECT_SOURCE_DIR}/tests/support/MessagePump.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/ProcessStats.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/TestLog.cpp)

    target_link_libraries (TambrelloTestCode PUBLIC TambrelloPlugin TambrelloTestSupport)

    # The archive's own definitions (the JucePlugin_* settings, the seams, JUCE's configuration)
    # and include paths are private to it; the code compiled against it must see the same ones.
    # The generator expressions collect them with what the archive's private links contribute.
    target_compile_definitions (TambrelloTestCode PUBLIC
        $<TARGET_PROPERTY:TambrelloPlugin,COMPILE_DEFINITIONS>)
    target_include_directories (TambrelloTestCode PUBLIC
        $<TARGET_PROPERTY:TambrelloPlugin,INCLUDE_DIRECTORIES>
        ${PROJECT_SOURCE_DIR}
        ${PROJECT_SOURCE_DIR}/tests)

    # JUCE's recommended flags and our warnings apply to the programs' own sources too.
    target_link_libraries (TambrelloTestCode PUBLIC
        TambrelloWarnings
        juce::juce_recommended_config_flags)
endif()
