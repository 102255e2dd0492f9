# The benchmark program: audio-thread cost, end-to-end latency, many instances and teardown, measured
# against its own in-process loopback receivers (never the desktop application's port).
#
#   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMBRELLO_BUILD_BENCH=ON -DTAMBRELLO_BUILD_TESTS=OFF
#   cmake --build build/bench -j2 --target TambrelloBench
#   build/bench/TambrelloBench_artefacts/Release/TambrelloBench [--quick] [--section NAME]
juce_add_console_app (TambrelloBench PRODUCT_NAME "TambrelloBench")

file (GLOB tambrelloBenchSources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
target_sources (TambrelloBench PRIVATE ${tambrelloBenchSources})

target_include_directories (TambrelloBench PRIVATE ${PROJECT_SOURCE_DIR})

# The plug-in's own JucePlugin_* settings, as the tests use them; the test seams let processors be
# pointed at the benchmark's listener through TAMBRELLO_LINK_PORT.
target_compile_definitions (TambrelloBench PRIVATE
    $<FILTER:$<TARGET_PROPERTY:TambrelloPlugin,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION>
    JUCE_MODAL_LOOPS_PERMITTED=1
    TAMBRELLO_TEST_SEAMS=1)

target_link_libraries (TambrelloBench PRIVATE PluginCode)
