#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** Sample-exact comparison of audio: two samples are equal only when their bits are. */
namespace SampleComparison
{
    struct Difference
    {
        int channel = 0;
        int sample = 0;
        float first = 0.0f;
        float second = 0.0f;

        juce::String describe() const;
    };

    /** The first sample, scanning each channel in turn, at which the two buffers differ within the
        first numChannels channels and numSamples samples (which both buffers must hold).
    */
    std::optional<Difference> findFirstDifference (const juce::AudioBuffer<float>& first,
                                                   const juce::AudioBuffer<float>& second, int numChannels,
                                                   int numSamples);
}
