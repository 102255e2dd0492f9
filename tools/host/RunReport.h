#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The lines of the report that the host prints on stdout, as "key: value" text that people
    read and tests parse.
*/
namespace RunReport
{
    /** "plugin:", "vendor:" and "version:" lines. */
    juce::StringArray describeIdentity (const juce::AudioPluginInstance& instance);

    /** One "parameter: NAME = TEXT (VALUE)" line per parameter, VALUE normalised. Message thread. */
    juce::StringArray describeParameters (const juce::AudioPluginInstance& instance);

    /** "output peak per channel: P0 P1 ..." over the first numSamples samples. */
    juce::String describePeaks (const juce::AudioBuffer<float>& output, int numSamples);

    /** "output equals input: yes|no|n/a (...)": compares, bit for bit over numSamples samples,
        each output channel that an input channel feeds (the first numFedChannels) with that input.
    */
    juce::String describeEquality (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                   int numFedChannels, int numSamples);

    /** A rate as short as it can be written exactly: 48000, 44100.5. */
    juce::String formatRate (double sampleRate);
}
