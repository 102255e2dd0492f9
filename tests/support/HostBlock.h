#pragma once

#include "GuardedChannels.h"
#include "Vst3Interfaces.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <memory>
#include <vector>

//==============================================================================
/** What one bus of a process() call looks like: its channel count as the host states it, whether
    the array of channel pointers is there at all, and which of its channels are null pointers.
*/
struct HostBusShape
{
    Steinberg::int32 numChannels = 0;
    bool hasChannelArray = true;
    std::vector<bool> nullChannels;
};

/** The shape of one process() call: its sample count, the buses as the host counts and hands
    them over, whether outputs share the inputs' buffers, whether a process context comes, and
    whether the host hands over its lists of parameter changes (in, and out for the plug-in's).
    bufferSamples is how many samples each channel's buffer really holds.
*/
struct HostBlockShape
{
    Steinberg::int32 numSamples = 0;
    int bufferSamples = 0;
    Steinberg::int32 numInputs = 0, numOutputs = 0;
    bool hasInputArray = true, hasOutputArray = true;
    std::vector<HostBusShape> inputs, outputs;
    bool inPlace = false, hasContext = false;
    bool hasParameterChanges = true, hasOutputParameterChanges = false;
};

//==============================================================================
/**
    The ProcessData of one process() call with everything it points at, laid out as its shape
    says: each bus's channels between guard zones (GuardedChannels), the inputs filled with a
    signal that differs per bus and channel, the outputs with a marker that nothing writes.

    Only the thread that made it may use it; it must outlive the call.
*/
class HostBlock
{
public:
    static constexpr float untouchedOutput = 7.0f;

    explicit HostBlock (const HostBlockShape& shape);

    Steinberg::Vst::ProcessData& getData() noexcept { return data; }

    /** Whether every buffer's guard zones are untouched. */
    bool guardsAreIntact() const;

    /** Whether each input buffer that no output shares still holds the signal it was given. */
    bool inputsAreUnchanged() const;

    /** Whether every buffer still holds what it was made with: the inputs their signal, the
        outputs the marker.
    */
    bool buffersAreUnchanged() const;

    /** The signal given to the first input bus, and what the first output bus holds now. */
    const std::vector<std::vector<float>>& getFirstInput() const noexcept { return firstInput; }
    std::vector<std::vector<float>> getFirstOutput() const;

private:
    struct Bus
    {
        std::unique_ptr<GuardedChannels> channels;
        std::vector<float*> pointers;
    };

    void addBus (std::vector<Bus>& buses, const HostBusShape& shape, int busIndex, bool isInput);
    static void fillAudioBuses (std::vector<Steinberg::Vst::AudioBusBuffers>& audioBuses, std::vector<Bus>& buses,
                                const std::vector<HostBusShape>& shapes);

    HostBlockShape shape;
    std::vector<Bus> inputBuses, outputBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputAudioBuses, outputAudioBuses;
    std::vector<std::vector<float>> firstInput;
    std::vector<std::vector<std::vector<float>>> givenInputs;
    Steinberg::Vst::ProcessContext context {};
    Steinberg::Vst::ProcessData data;
};
