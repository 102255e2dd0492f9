/*
 * Lays out the arguments of one process() call from a shape that may be deliberately inconsistent,
 * then checks what the call did to the buffers. Each bus owns guarded buffers and a separate list
 * of the pointers handed over, so null or shared channels change only the list and the buffers
 * stay there to be checked. The constructor makes the buses, redirects in-place outputs, and only
 * then takes the addresses that go into the call's data. Copies of the input signal are kept for
 * the later comparisons.
 */
#include "HostBlock.h"

#include <algorithm>
#include <cmath>

namespace Vst = Steinberg::Vst;

namespace
{
    float signalSample (int bus, int channel, int sample)
    {
        // The result stays between -0.25 and 0.75, so it cannot equal the output marker 7. Adding
        // 1 to the channel keeps channel 0 from being constant: bus 0, channel 1, sample 0 gives
        // 0.25 + 0.5 * sin (0.02), about 0.26.
        return 0.25f + 0.5f * std::sin (0.01f * (float) (sample + 1) * (float) (channel + 1) + (float) bus);
    }
}

HostBlock::HostBlock (const HostBlockShape& shapeIn) : shape (shapeIn)
{
    for (size_t bus = 0; bus < shape.inputs.size(); ++bus)
        addBus (inputBuses, shape.inputs[bus], (int) bus, true);

    for (size_t bus = 0; bus < shape.outputs.size(); ++bus)
        addBus (outputBuses, shape.outputs[bus], (int) bus, false);

    // Outputs that share the inputs' buffers, channel for channel, as in-place hosts hand them over.
    if (shape.inPlace)
        for (size_t bus = 0; bus < std::min (inputBuses.size(), outputBuses.size()); ++bus)
            if (inputBuses[bus].pointers.size() == outputBuses[bus].pointers.size())
                outputBuses[bus].pointers = inputBuses[bus].pointers;

    // This must follow the in-place step: it stores the address of each pointer list, and
    // assigning to a list may move it.
    fillAudioBuses (inputAudioBuses, inputBuses, shape.inputs);
    fillAudioBuses (outputAudioBuses, outputBuses, shape.outputs);

    context.state = Vst::ProcessContext::kPlaying;
    context.sampleRate = 48000.0;
    context.projectTimeSamples = 4800;

    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = shape.numSamples;
    // The bus counts come from the shape, not from the arrays' sizes, so a call can state a count
    // that its arrays do not match.
    data.numInputs = shape.numInputs;
    data.numOutputs = shape.numOutputs;
    data.inputs = shape.hasInputArray ? inputAudioBuses.data() : nullptr;
    data.outputs = shape.hasOutputArray ? outputAudioBuses.data() : nullptr;
    data.processContext = shape.hasContext ? &context : nullptr;
}

void HostBlock::addBus (std::vector<Bus>& buses, const HostBusShape& busShape, int busIndex, bool isInput)
{
    // A negative count still comes with one channel, so that a plug-in believing it reads memory.
    const auto numChannels = std::max (1, (int) busShape.numChannels);
    auto& bus = buses.emplace_back();
    bus.channels = std::make_unique<GuardedChannels> (numChannels, shape.bufferSamples, untouchedOutput);

    std::vector<std::vector<float>> given;

    for (auto channel = 0; channel < numChannels; ++channel)
    {
        if (isInput)
        {
            // bufferSamples sizes this vector, so it must not be negative when there are input
            // buses.
            std::vector<float> samples ((size_t) shape.bufferSamples);

            for (auto i = 0; i < shape.bufferSamples; ++i)
                samples[(size_t) i] = signalSample (busIndex, channel, i);

            bus.channels->setChannel (channel, samples);
            given.push_back (samples);
        }

        // Channels beyond the end of nullChannels are not null: { true } on a stereo bus nulls
        // channel 0 only.
        const auto isNull = (size_t) channel < busShape.nullChannels.size() && busShape.nullChannels[(size_t) channel];
        bus.pointers.push_back (isNull ? nullptr : bus.channels->getChannelPointers()[channel]);
    }

    if (isInput)
    {
        // The copy has to come before the move below, which empties given.
        if (busIndex == 0)
            firstInput = given;

        givenInputs.push_back (std::move (given));
    }
}

void HostBlock::fillAudioBuses (std::vector<Vst::AudioBusBuffers>& audioBuses, std::vector<Bus>& buses,
                                const std::vector<HostBusShape>& shapes)
{
    for (size_t bus = 0; bus < buses.size(); ++bus)
    {
        Vst::AudioBusBuffers audioBus;
        // The stated count is passed on as it is: for -1 the bus says -1 while its pointer list
        // holds one channel.
        audioBus.numChannels = shapes[bus].numChannels;
        audioBus.channelBuffers32 = shapes[bus].hasChannelArray ? buses[bus].pointers.data() : nullptr;
        audioBuses.push_back (audioBus);
    }
}

bool HostBlock::guardsAreIntact() const
{
    const auto intact = [] (const auto& buses) {
        return std::all_of (buses.begin(), buses.end(),
                            [] (const Bus& bus) { return bus.channels->guardsAreIntact(); });
    };

    return intact (inputBuses) && intact (outputBuses);
}

bool HostBlock::inputsAreUnchanged() const
{
    for (size_t bus = 0; bus < inputBuses.size(); ++bus)
    {
        // Sharing is decided per bus. A stereo input beside a mono output keeps its own buffers
        // even in place, so it is still compared.
        const auto shared =
            shape.inPlace && bus < outputBuses.size() && outputBuses[bus].pointers == inputBuses[bus].pointers;

        if (! shared && inputBuses[bus].channels->getChannels() != givenInputs[bus])
            return false;
    }

    return true;
}

bool HostBlock::buffersAreUnchanged() const
{
    // The buffers the buses were made with, whichever pointers the host handed over to them.
    for (size_t bus = 0; bus < inputBuses.size(); ++bus)
        if (inputBuses[bus].channels->getChannels() != givenInputs[bus])
            return false;

    // Each output is checked over all its bufferSamples, including those past the call's
    // numSamples.
    for (const auto& bus : outputBuses)
        for (const auto& channel : bus.channels->getChannels())
            if (! std::all_of (channel.begin(), channel.end(), [] (float s) { return s == untouchedOutput; }))
                return false;

    return true;
}

std::vector<std::vector<float>> HostBlock::getFirstOutput() const
{
    if (outputBuses.empty())
        return {};

    // What the host reads back: through the pointers it handed over, which may be the inputs'.
    std::vector<std::vector<float>> channels;
    const auto numSamples = (size_t) std::max (0, (int) shape.numSamples);

    // A null pointer gives an empty channel, which keeps the channel indices in step. For the
    // others numSamples must not exceed bufferSamples, or the read would run into the rear guard.
    for (auto* pointer : outputBuses.front().pointers)
        channels.emplace_back (pointer, pointer + (pointer != nullptr ? numSamples : 0));

    return channels;
}
