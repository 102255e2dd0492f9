#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Reading and writing the WAV files that the host plays and records. Any thread. */
namespace WavFiles
{
    /** The samples of a WAV file and the rate written in its header. */
    struct Contents
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
    };

    /** Reads a whole WAV file as floats: float data exactly, integer data scaled to [-1, 1).
        On failure returns a failed result with one line saying why.
    */
    juce::Result read (const juce::File& file, Contents& contents);

    /** Writes the buffer as a 32-bit float WAV, so that every sample keeps its exact bits.
        The header carries the rate rounded to whole hertz, which is all that WAV can hold.
    */
    juce::Result writeFloat (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);
}
