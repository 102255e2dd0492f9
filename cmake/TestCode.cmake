# The plug-in's code and the JUCE modules it uses, compiled once for every program of this tree
# that runs it in-process: the unit tests, the endurance tests and the benchmark. Each of them
# linking PluginCode itself would compile JUCE again (a few CPU minutes each). The plug-in's own
# module keeps compiling its copy, with the plug-in client and its hidden symbols.
#
# It is compiled with the plug-in's JucePlugin_* settings, so the processor reports the plug-in's
# name and version, and with the test seams, so that processors can be pointed at a loopback
# listener through TAMBRELLO_LINK_PORT. Never linked into anything that ships.
if (NOT TARGET TambrelloTestCode)
    add_library (TambrelloTestCode STATIC
        ${PROJECT_SOURCE_DIR}/tests/support/LoopbackListener.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/LoopbackReceiver.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/ProcessStats.cpp
        ${PROJECT_SOURCE_DIR}/tests/support/TestLog.cpp)

    # The module sources come in through PluginCode and are compiled here only; what the programs
    # linking this library need of them (include paths and definitions) is passed on below.
    target_link_libraries (TambrelloTestCode PRIVATE PluginCode)

    target_compile_definitions (TambrelloTestCode PUBLIC
        $<FILTER:$<TARGET_PROPERTY:TambrelloPlugin,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION>
        JUCE_STANDALONE_APPLICATION=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        TAMBRELLO_TEST_SEAMS=1)

    target_compile_definitions (TambrelloTestCode INTERFACE
        $<TARGET_PROPERTY:TambrelloTestCode,COMPILE_DEFINITIONS>)
    target_include_directories (TambrelloTestCode INTERFACE
        $<TARGET_PROPERTY:TambrelloTestCode,INCLUDE_DIRECTORIES>)
    target_include_directories (TambrelloTestCode PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)

    # What JUCE links into every application it sets up on Linux: this JUCE's juce_graphics uses the
    # system's libpng and libjpeg.
    if (TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
        target_link_libraries (TambrelloTestCode PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()

    # JUCE's recommended flags and our warnings apply to the programs' own sources too.
    target_link_libraries (TambrelloTestCode PUBLIC
        TambrelloWarnings
        juce::juce_recommended_config_flags)
endif()
