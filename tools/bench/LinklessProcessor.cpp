/*
 * Stands in for the plug-in as a baseline: a stereo processor that clears channels and does
 * nothing else. The constructor registers the passthrough parameter and processBlock reads it once
 * per block to decide whether the input channels survive.
 */
#include "tools/bench/LinklessProcessor.h"

LinklessProcessor::LinklessProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    passthrough = new juce::AudioParameterBool ("passthrough", "Passthrough", true);
    // The processor's base class takes ownership here, so the raw pointer stays valid for its
    // lifetime and must not be deleted.
    addParameter (passthrough);
}

void LinklessProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputChannels = getTotalNumInputChannels();
    const auto numOutputChannels = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    // With stereo in and out this loop runs zero times.
    for (auto channel = numInputChannels; channel < numOutputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (! passthrough->get())
        for (auto channel = 0; channel < numInputChannels; ++channel)
            buffer.clear (channel, 0, numSamples);
}
