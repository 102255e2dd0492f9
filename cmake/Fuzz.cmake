# One libFuzzer target per input that reaches the plug-in or its stand-ins from outside
# (README.md, "Fuzzing", says how to run one and replay an input):
#
#   StateFuzzer           a saved state, through the VST3 calls a host makes to restore a project:
#                         the component's setState, the controller's setComponentState and setState.
#                         The framework's wrapper is compiled in exactly as the plug-in compiles it,
#                         patched at configure time (cmake/JucePatches.cmake).
#   IncomingFramesFuzzer  the bytes a program on the link's port sends, cut into arbitrary pieces,
#                         through the framing the link's polling thread follows (IncomingFrames in link/WireFormat).
#   ReceiverFuzzer        the bytes a plug-in (or anything else) sends the receiver stand-in,
#                         through its frame reader and on into the WAV files it writes.
#
# Only a tree configured with TAMBRELLO_SANITIZER=fuzzer (clang, cmake/Sanitizers.cmake) builds them.
# This file is included from the top directory: the patched wrapper's source properties belong to it.

if (NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT TAMBRELLO_SANITIZER STREQUAL "fuzzer")
    message (FATAL_ERROR "TAMBRELLO_BUILD_FUZZERS needs clang and -DTAMBRELLO_SANITIZER=fuzzer")
endif()

add_custom_target (TambrelloFuzzers)

# tambrello_add_fuzzer (NAME SOURCES...): a libFuzzer program; its seed corpus is tools/fuzz/corpus/NAME
# and its dictionary, if any, tools/fuzz/NAME.dict.
function (tambrello_add_fuzzer name)
    add_executable (${name} ${ARGN})
    target_link_options (${name} PRIVATE -fsanitize=fuzzer)
    target_include_directories (${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries (${name} PRIVATE TambrelloWarnings)
    add_dependencies (TambrelloFuzzers ${name})
endfunction()

# Links the plug-in's shared-code archive: its code and JUCE, compiled as the bundle compiles them
# (with this tree's instrumentation), so the tree compiles JUCE once for every target. The
# archive's definitions and include paths are private to it, and the code built against it must
# see the same ones.
function (tambrello_fuzz_plugin_code name)
    target_link_libraries (${name} PRIVATE TambrelloPlugin juce::juce_recommended_config_flags)
    target_compile_definitions (${name} PRIVATE $<TARGET_PROPERTY:TambrelloPlugin,COMPILE_DEFINITIONS>)
    target_include_directories (${name} PRIVATE $<TARGET_PROPERTY:TambrelloPlugin,INCLUDE_DIRECTORIES>)
endfunction()

#==============================================================================
set (tambrelloVst3Sdk "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")

tambrello_add_fuzzer (StateFuzzer
    ${PROJECT_SOURCE_DIR}/tools/fuzz/StateFuzzer.cpp
    ${PROJECT_SOURCE_DIR}/tools/fuzz/FuzzedHost.cpp
    ${PROJECT_SOURCE_DIR}/tools/fuzz/StateContainer.cpp
    ${PROJECT_SOURCE_DIR}/tools/fuzz/StateMutator.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/Vst3MemoryStream.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/Vst3PluginInstance.cpp)

# The framework's VST3 wrapper is compiled here as the bundle compiles it: the patched copy. The
# SDK's own definitions come with the wrapper, which compiles them in.
tambrello_fuzz_plugin_code (StateFuzzer)
target_link_libraries (StateFuzzer PRIVATE juce::juce_audio_plugin_client_VST3)
target_include_directories (StateFuzzer PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_include_directories (StateFuzzer SYSTEM PRIVATE ${tambrelloVst3Sdk})

#==============================================================================
# The link reader's framing, as the archive compiled it.
tambrello_add_fuzzer (IncomingFramesFuzzer ${PROJECT_SOURCE_DIR}/tools/fuzz/IncomingFramesFuzzer.cpp)
tambrello_fuzz_plugin_code (IncomingFramesFuzzer)

#==============================================================================
tambrello_add_fuzzer (ReceiverFuzzer ${PROJECT_SOURCE_DIR}/tools/fuzz/ReceiverFuzzer.cpp)
target_link_libraries (ReceiverFuzzer PRIVATE ReceiverCore)
