#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The audio that the host plays into the plug-in. */
namespace SignalSource
{
    /** Sines of amplitude 0.5, channel c at frequency * (c + 1), so that a swapped or dropped
        channel shows in the output. The length is seconds * sampleRate, rounded.
    */
    juce::AudioBuffer<float> makeTone (double frequency, double seconds, int numChannels, double sampleRate);
}
