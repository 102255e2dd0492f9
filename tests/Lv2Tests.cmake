# The LV2 bundle (Linux only): its conformance as an LV2 host drives it, through the descriptor of
# the built library and the headers of Debian's lv2-dev; and its Turtle files, which lv2_validate
# must accept. The real hosts' runs are the end-to-end tests.
if (NOT TAMBRELLO_LV2_BUNDLE)
    return()
endif()

tambrello_add_test_program (Lv2ConformanceTests
    SOURCES
        Lv2ConformanceTests.cpp
        support/CallCounting.cpp
        support/FailingAllocations.cpp
        support/LibcStandIns.cpp
        support/Lv2PluginInstance.cpp
        support/PrivateLinkPort.cpp
        support/StalledWriter.cpp
        support/SystemCallCounter.cpp
    LINK TambrelloTestSupport ${CMAKE_DL_LIBS}
    USES_LV2_BUNDLE
    SANITIZERS address TIMEOUT 120 NEEDS_DISPLAY)

# The C library's stand-ins must also serve the plug-in's library, as in ConformanceTests, and so must
# the program's connect(), which counts the attempts to reach an X server.
target_link_options (Lv2ConformanceTests PRIVATE "LINKER:--export-dynamic-symbol=connect")
if (NOT TAMBRELLO_SANITIZER)
    foreach (standIn malloc calloc realloc free memalign aligned_alloc posix_memalign
                     pthread_mutex_lock pthread_mutex_trylock pthread_cond_signal pthread_cond_broadcast)
        target_link_options (Lv2ConformanceTests PRIVATE "LINKER:--export-dynamic-symbol=${standIn}")
    endforeach()
endif()

# The LV2 bundle in the headless host (JUCE's LV2 hosting: streaming, state, its window) and in
# Debian's jalv on a private JACK server, streaming to the receiver. tambrello-jack-player, built beside the program, plays the
# test's signal into jalv.
add_executable (tambrello-jack-player ${CMAKE_CURRENT_LIST_DIR}/lv2/JackPlayer.cpp ${CMAKE_CURRENT_LIST_DIR}/support/FloatWav.cpp)
target_include_directories (tambrello-jack-player PRIVATE ${CMAKE_CURRENT_LIST_DIR})
find_library (TAMBRELLO_JACK_LIBRARY jack REQUIRED)
target_link_libraries (tambrello-jack-player PRIVATE ${TAMBRELLO_JACK_LIBRARY} GTest::gtest TambrelloWarnings)

tambrello_add_test_program (Lv2EndToEndTests
    SOURCES Lv2EndToEndTests.cpp
    LINK TambrelloProcessTestSupport TambrelloEditorPictureSupport
    USES_HOST USES_RECEIVER USES_LV2_BUNDLE
    TIMEOUT 600 RUN_SERIAL NEEDS_DISPLAY LABELS endtoend)
add_dependencies (Lv2EndToEndTests tambrello-jack-player)

# What the build wrote into the bundle's Turtle files, against the vocabularies that LV2 itself defines.
if (tambrelloTestStage STREQUAL "plain")
    add_test (NAME Lv2BundleValidates COMMAND ${PROJECT_SOURCE_DIR}/tests/lv2/validate-bundle.sh ${TAMBRELLO_LV2_BUNDLE})
    set_tests_properties (Lv2BundleValidates PROPERTIES LABELS ${tambrelloTestStage} TIMEOUT 120)
    add_dependencies (TambrelloRegisteredTests TambrelloPlugin_LV2)
endif()
