# The tests that run the Windows build under Wine (scripts/run-tests.sh windows): the raw VST3
# conformance test of the Windows bundle. GoogleTest comes as source with Debian and is compiled
# here with the same toolchain; the host and the receiver that the end-to-end runs use are the
# ordinary targets of this tree.
set (INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set (BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set (gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory (/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set (tambrelloVst3Sdk "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
set (tambrelloTests ${PROJECT_SOURCE_DIR}/tests)

set (tambrelloSdkSources
    ${tambrelloVst3Sdk}/pluginterfaces/base/funknown.cpp
    ${tambrelloVst3Sdk}/pluginterfaces/base/coreiids.cpp)
set_source_files_properties (${tambrelloSdkSources} PROPERTIES COMPILE_OPTIONS "-w")

# The same test as on Linux, with the Windows readers of the module file beside it. Its bundle
# path is given at run time (TAMBRELLO_VST3_BUNDLE), as a Windows path that Wine understands.
add_executable (WindowsConformanceTests
    ${tambrelloTests}/ConformanceTests.cpp
    ${tambrelloTests}/support/PeExports.cpp
    ${tambrelloTests}/support/PrivateLinkPort.cpp
    ${tambrelloTests}/support/StderrCapture.cpp
    ${tambrelloTests}/support/Vst3InterfaceIds.cpp
    ${tambrelloTests}/support/Vst3MemoryStream.cpp
    ${tambrelloTests}/support/Vst3Module.cpp
    ${tambrelloTests}/support/Vst3ParameterChanges.cpp
    ${tambrelloTests}/support/Vst3PluginInstance.cpp
    ${tambrelloTests}/support/WindowsVersionResource.cpp
    ${tambrelloSdkSources})

target_include_directories (WindowsConformanceTests SYSTEM PRIVATE ${tambrelloVst3Sdk})
target_include_directories (WindowsConformanceTests PRIVATE ${tambrelloTests})
target_compile_definitions (WindowsConformanceTests PRIVATE TAMBRELLO_VST3_BUNDLE_PATH="" UNICODE _UNICODE)
target_link_libraries (WindowsConformanceTests PRIVATE gtest_main version ws2_32 TambrelloWarnings)
