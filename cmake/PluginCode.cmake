# The plug-in's own code as one INTERFACE library: whatever links it compiles it, and the JUCE modules,
# with its own settings. Only the plug-in links it; the programs that run the code in-process (the
# unit and endurance tests, the benchmark) link the plug-in's shared-code archive instead
# (cmake/TestCode.cmake), so that a build tree compiles JUCE once for all of them.

juce_add_binary_data (TambrelloBinaryData
    HEADER_NAME TambrelloBinaryData.h
    NAMESPACE TambrelloBinaryData
    SOURCES
        ${PROJECT_SOURCE_DIR}/resources/plugDisconnected.png
        ${PROJECT_SOURCE_DIR}/resources/plugConnected.png
        ${PROJECT_SOURCE_DIR}/resources/wordmark.png)

# The images are linked into the plug-in's module, which must export nothing but its entry points.
set_target_properties (TambrelloBinaryData PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)

add_library (PluginCode INTERFACE)

target_sources (PluginCode INTERFACE
    ${CMAKE_CURRENT_SOURCE_DIR}/plugin/PluginProcessor.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/AppLink.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/AppLinkPimpl.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/CallbackGate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/ConnectionLosses.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/EnginePoller.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/EngineSender.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/FrameRing.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/LinkEngine.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/LinkState.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/PortAttempts.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/QueueThreadScheduling.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/QueueWakeUp.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/SocketCallsAddresses.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/SocketCallsPosix.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/SocketCallsWindows.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/ThreadStopping.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/link/WireFormat.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/EditorImages.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/PluginEditor.cpp)

target_include_directories (PluginCode INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})

target_compile_definitions (PluginCode INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    $<$<BOOL:${TAMBRELLO_TEST_SEAMS}>:TAMBRELLO_TEST_SEAMS=1>)

target_link_libraries (PluginCode INTERFACE
    TambrelloBinaryData
    TambrelloWarnings
    juce::juce_audio_basics
    juce::juce_audio_processors
    juce::juce_core
    juce::juce_data_structures
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_recommended_config_flags
    # WaitOnAddress and WakeByAddressSingle, which wake the link's sending thread without a lock.
    $<$<PLATFORM_ID:Windows>:synchronization>)
