#pragma once

#include "Vst3Interfaces.h"

#include <vector>

/** One block of 32-bit samples through a VST3 processor's process(), with one input bus and one
    output bus, as a host calls it in real time. The input is copied (process() may write to it);
    the output's numOutputChannels channels start as untouchedValue, so a channel that process()
    never wrote shows. Returns process()'s answer; the output is what process() left.
*/
inline Steinberg::tresult processOneBlock (Steinberg::Vst::IAudioProcessor& processor,
                                           const std::vector<std::vector<float>>& input, int numOutputChannels,
                                           float untouchedValue, std::vector<std::vector<float>>& output,
                                           Steinberg::Vst::IParameterChanges* changes = nullptr)
{
    namespace Vst = Steinberg::Vst;

    const auto numSamples = input.empty() ? 0 : (int) input.front().size();

    auto inputCopy = input;
    output.assign ((size_t) numOutputChannels, std::vector<float> ((size_t) numSamples, untouchedValue));

    std::vector<float*> inputPointers, outputPointers;

    for (auto& channel : inputCopy)
        inputPointers.push_back (channel.data());

    for (auto& channel : output)
        outputPointers.push_back (channel.data());

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = (Steinberg::int32) inputPointers.size();
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus.numChannels = (Steinberg::int32) outputPointers.size();
    outputBus.channelBuffers32 = outputPointers.data();

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;

    return processor.process (data);
}
