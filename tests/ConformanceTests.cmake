# Conformance of the built VST3 bundle as a host sees it: ConformanceTests loads the module with
# dlopen and talks to it through the VST3 interfaces only. It compiles against the interface
# headers of the VST3 SDK that JUCE carries, not against JUCE, so it builds in seconds and cannot
# share code with the plug-in that it checks.

find_package (GTest REQUIRED)
include (GoogleTest)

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

add_executable (ConformanceTests
    ${CMAKE_CURRENT_LIST_DIR}/ConformanceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StateSafetyTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/CallCounting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/ElfExports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/FailingAllocations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/LibcStandIns.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/PrivateLinkPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/StderrCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3InterfaceIds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3MemoryStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3Module.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3ParameterChanges.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/Vst3PluginInstance.cpp
    ${tambrelloSdkSources})

# SYSTEM: the SDK's headers are not ours to keep warning-free.
target_include_directories (ConformanceTests SYSTEM PRIVATE ${TAMBRELLO_VST3_SDK_DIR})
target_include_directories (ConformanceTests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

target_compile_definitions (ConformanceTests PRIVATE TAMBRELLO_VST3_BUNDLE_PATH="${tambrelloConformanceBundle}")

target_link_libraries (ConformanceTests PRIVATE GTest::gtest_main ${CMAKE_DL_LIBS})

# The C library's stand-ins (support/LibcStandIns.cpp) must also serve the bundle the test loads,
# so the program exports them; sanitizer builds leave them out.
if (NOT TAMBRELLO_SANITIZER AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach (standIn malloc calloc realloc free memalign aligned_alloc posix_memalign
                     pthread_mutex_lock pthread_mutex_trylock pthread_cond_signal pthread_cond_broadcast syscall)
        target_link_options (ConformanceTests PRIVATE "LINKER:--export-dynamic-symbol=${standIn}")
    endforeach()
endif()

if (TARGET TambrelloWarnings)
    target_link_libraries (ConformanceTests PRIVATE TambrelloWarnings)
else()
    target_compile_options (ConformanceTests PRIVATE
        $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual>)
endif()

if (TARGET TambrelloPlugin_VST3)
    add_dependencies (ConformanceTests TambrelloPlugin_VST3)
endif()

gtest_discover_tests (ConformanceTests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
