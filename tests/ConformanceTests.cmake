# Conformance of the built VST3 bundle as a host sees it: the test loads the module (dlopen on
# Linux, LoadLibrary on Windows) and talks to it through the VST3 interfaces only. It compiles
# against the interface headers of the VST3 SDK that JUCE carries, not against JUCE, so it builds in
# seconds and cannot share code with the plug-in that it checks. On Windows it is the same test with
# the readers of the PE module file beside it, WindowsConformanceTests, whose bundle path is given
# at run time (TAMBRELLO_VST3_BUNDLE, as a Windows path that Wine understands). Under Wine it runs on
# the tree's Xvfb, for the plug-in's message windows.

if (DEFINED JUCE_MODULES_DIR)
    set (tambrelloDefaultVst3Sdk "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
else()
    set (tambrelloDefaultVst3Sdk "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK")
endif()

set (TAMBRELLO_VST3_SDK_DIR "${tambrelloDefaultVst3Sdk}" CACHE PATH
     "VST3 SDK whose pluginterfaces the conformance tests compile against")
# The SDK's own definitions of FUID and of the base interfaces' IDs, compiled where they are installed.
set (tambrelloSdkSources
    ${TAMBRELLO_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp
    ${TAMBRELLO_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp)

set_source_files_properties (${tambrelloSdkSources} PROPERTIES COMPILE_OPTIONS "-w")

set (tambrelloConformanceSources
    ConformanceComponentTests.cpp
    ConformanceHostMistakesTests.cpp
    ConformanceManyInstancesTests.cpp
    ConformanceModuleTests.cpp
    ConformanceParameterTests.cpp
    ConformanceProcessCallsTests.cpp
    ConformanceProcessingTests.cpp
    ConformanceReloadTests.cpp
    ConformanceStateTests.cpp
    ConformanceWindowsProcessCallsTests.cpp
    support/GuardedChannels.cpp
    support/HostBlock.cpp
    support/PrivateLinkPort.cpp
    support/StderrCapture.cpp
    support/Vst3HostFailuresGoogleTest.cpp
    support/Vst3InterfaceIds.cpp
    support/Vst3MemoryStream.cpp
    support/Vst3Module.cpp
    support/Vst3ParameterChanges.cpp
    support/Vst3PluginInstance.cpp
    ${tambrelloSdkSources})

if (WIN32)
    set (tambrelloConformanceTests WindowsConformanceTests)
    tambrello_add_test_program (WindowsConformanceTests
        SOURCES
            ${tambrelloConformanceSources}
            support/ImportedCallCounting.cpp
            support/PeExports.cpp
            support/WindowsVersionResource.cpp
            support/WinsockListener.cpp
        LINK version ws2_32
        TIMEOUT 120 NEEDS_DISPLAY
        ENVIRONMENT "TAMBRELLO_VST3_BUNDLE=Z:${TAMBRELLO_VST3_BUNDLE}")

    target_compile_definitions (WindowsConformanceTests PRIVATE UNICODE _UNICODE)
    add_dependencies (WindowsConformanceTests TambrelloPlugin_VST3)
else()
    set (tambrelloConformanceTests ConformanceTests)
    tambrello_add_test_program (ConformanceTests
        SOURCES
            ${tambrelloConformanceSources}
            StateSafetyTests.cpp
            support/CallCounting.cpp
            support/ElfExports.cpp
            support/FailingAllocations.cpp
            support/LibcStandIns.cpp
            support/StalledWriter.cpp
            support/SystemCallCounter.cpp
        LINK TambrelloTestSupport ${CMAKE_DL_LIBS}
        USES_BUNDLE
        SANITIZERS address thread TIMEOUT 120)

    # The C library's stand-ins (support/LibcStandIns.cpp) must also serve the bundle the test loads,
    # so the program exports them; sanitizer builds leave them out.
    if (NOT TAMBRELLO_SANITIZER AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
        foreach (standIn malloc calloc realloc free memalign aligned_alloc posix_memalign
                         pthread_mutex_lock pthread_mutex_trylock pthread_cond_signal pthread_cond_broadcast)
            target_link_options (ConformanceTests PRIVATE "LINKER:--export-dynamic-symbol=${standIn}")
        endforeach()
    endif()
endif()

# SYSTEM: the SDK's headers are not ours to keep warning-free.
target_include_directories (${tambrelloConformanceTests} SYSTEM PRIVATE ${TAMBRELLO_VST3_SDK_DIR})
