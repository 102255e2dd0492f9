# Conformance of the built VST3 bundle as a host sees it: the test loads the module (dlopen on
# Linux, LoadLibrary on Windows) and talks to it through the VST3 interfaces only. It compiles
# against the interface headers of the VST3 SDK that JUCE carries, not against JUCE, so it builds in
# seconds and cannot share code with the plug-in that it checks. On Windows it is the same test with
# the readers of the PE module file beside it, WindowsConformanceTests, whose bundle path is given
# at run time (TAMBRELLO_VST3_BUNDLE, as a Windows path that Wine understands).

if (DEFINED JUCE_MODULES_DIR)
    set (tambrelloDefaultVst3Sdk "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
else()
    set (tambrelloDefaultVst3Sdk "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK")
endif()

set (TAMBRELLO_VST3_SDK_DIR "${tambrelloDefaultVst3Sdk}" CACHE PATH
     "VST3 SDK whose pluginterfaces the conformance tests compile against")
set (TAMBRELLO_CONFORMANCE_BUNDLE "" CACHE PATH
     "VST3 bundle that ConformanceTests loads; empty for the one this tree builds")

if (TAMBRELLO_CONFORMANCE_BUNDLE)
    set (tambrelloConformanceBundle "${TAMBRELLO_CONFORMANCE_BUNDLE}")
else()
    set (tambrelloConformanceBundle "${CMAKE_BINARY_DIR}/TambrelloPlugin_artefacts/$<CONFIG>/VST3/TambrelloPlugin.vst3")
endif()

# The SDK's own definitions of FUID and of the base interfaces' IDs, compiled where they are installed.
set (tambrelloSdkSources
    ${TAMBRELLO_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp
    ${TAMBRELLO_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp)

set_source_files_properties (${tambrelloSdkSources} PROPERTIES COMPILE_OPTIONS "-w")

set (tambrelloConformanceSources
    ${CMAKE_CURRENT_LIST_DIR}/ConformanceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/PrivateLinkPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/StderrCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3InterfaceIds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3MemoryStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3Module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3ParameterChanges.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3PluginInstance.cpp
    ${tambrelloSdkSources})

if (WIN32)
    set (tambrelloConformanceTests WindowsConformanceTests)
    set (tambrelloConformanceEnvironment "TAMBRELLO_VST3_BUNDLE=Z:${tambrelloConformanceBundle}")
    add_executable (WindowsConformanceTests
        ${tambrelloConformanceSources}
        ${CMAKE_CURRENT_LIST_DIR}/support/PeExports.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/WindowsVersionResource.cpp)

    target_compile_definitions (WindowsConformanceTests PRIVATE TAMBRELLO_VST3_BUNDLE_PATH="" UNICODE _UNICODE)
    target_link_libraries (WindowsConformanceTests PRIVATE version ws2_32)
else()
    set (tambrelloConformanceTests ConformanceTests)
    set (tambrelloConformanceEnvironment "")
    add_executable (ConformanceTests
        ${tambrelloConformanceSources}
        ${CMAKE_CURRENT_LIST_DIR}/StateSafetyTests.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/CallCounting.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/ElfExports.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/FailingAllocations.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/LibcStandIns.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/StalledWriter.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/SystemCallCounter.cpp)

    target_compile_definitions (ConformanceTests PRIVATE TAMBRELLO_VST3_BUNDLE_PATH="${tambrelloConformanceBundle}")
    target_link_libraries (ConformanceTests PRIVATE ${CMAKE_DL_LIBS})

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
target_include_directories (${tambrelloConformanceTests} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries (${tambrelloConformanceTests} PRIVATE GTest::gtest_main TambrelloWarnings)
add_dependencies (${tambrelloConformanceTests} TambrelloPlugin_VST3)

tambrello_add_tests (${tambrelloConformanceTests} SANITIZERS address TIMEOUT 120 ENVIRONMENT ${tambrelloConformanceEnvironment})
