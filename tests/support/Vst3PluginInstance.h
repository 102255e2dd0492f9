#pragma once

#include "Vst3ComponentHandler.h"
#include "Vst3HostApplication.h"
#include "Vst3Interfaces.h"
#include "Vst3ParameterChanges.h"

#include <string>
#include <vector>

//==============================================================================
/**
    One plug-in instance as a host holds it: the audio component and its edit controller,
    initialised with the host's context, connected to each other, with the component's state
    handed to the controller. Every step is checked; a failed step is reported
    (reportVst3HostFailure) and leaves `isReady()` false.

    Only the thread that created it calls it, and it must be gone before its module exits.
*/
class Vst3PluginInstance
{
public:
    Vst3PluginInstance (Steinberg::IPluginFactory& factory, const Steinberg::TUID componentCid);
    ~Vst3PluginInstance();

    Vst3PluginInstance (const Vst3PluginInstance&) = delete;
    Vst3PluginInstance& operator= (const Vst3PluginInstance&) = delete;

    bool isReady() const noexcept { return ready; }
    const std::string& getFailure() const noexcept { return failure; }

    Steinberg::Vst::IComponent& getComponent() const { return *component; }
    Steinberg::Vst::IAudioProcessor& getProcessor() const { return *processor; }
    Steinberg::Vst::IEditController& getController() const { return *controller; }
    const Steinberg::TUID& getControllerCid() const { return controllerCid; }
    const Vst3ComponentHandler& getHandler() const { return *componentHandler; }

    /** Activates the buses and starts processing, as a host does before the first block. */
    bool startProcessing (double sampleRate = 48000.0, Steinberg::int32 maxBlockSize = 512);

    /** Stops processing and deactivates the component, as a host does when the transport stops
        for good or before it saves a project.
    */
    void stopProcessing();

    /** Whether startProcessing activates the input bus; a host may leave it off. */
    void setInputBusActive (bool shouldBeActive) { inputBusActive = shouldBeActive; }

    /** Processes one block: the host's output buffers are filled with a marker first, so that
        a channel the plug-in never writes shows up. Returns the output channels.
    */
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, int numOutputChannels,
                                             Vst3ParameterChanges* changes = nullptr);

    /** A process call without audio, which hosts use to deliver parameter changes. */
    Steinberg::tresult flushParameters (Vst3ParameterChanges& changes);

    Steinberg::tresult getLastProcessResult() const noexcept { return lastProcessResult; }

    std::vector<char> saveState();

    /** Restores a saved state as a host does when it opens a project: the component reads it,
        then the controller gets the same bytes. Returns the component's answer; the
        controller's is kNotImplemented from the framework whatever it did, so it is not kept.
        With maxBytesPerRead above 0, the host's stream returns at most that many bytes a read;
        with readMisstatement not 0, each read that returns bytes tells that many more (fewer when
        negative) than it returned.
    */
    Steinberg::tresult restoreState (const std::vector<char>& bytes, bool sizeableStream = true,
                                     Steinberg::int32 maxBytesPerRead = 0, Steinberg::int32 readMisstatement = 0);

    /** Stops, deactivates, disconnects, terminates and releases, in the order hosts use. */
    void shutDown();

    static constexpr float untouchedMarker = 7.0f;

private:
    bool setUp (Steinberg::IPluginFactory& factory, const Steinberg::TUID componentCid);
    bool fail (const char* step);

    Steinberg::IPtr<Vst3HostApplication> hostApplication;
    Steinberg::IPtr<Vst3ComponentHandler> componentHandler;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    Steinberg::TUID controllerCid {};

    bool componentInitialised = false, controllerInitialised = false, connected = false;
    bool active = false, processing = false, ready = false, inputBusActive = true;
    Steinberg::tresult lastProcessResult = Steinberg::kResultOk;
    std::string failure;
};
