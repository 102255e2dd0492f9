/*
 * Reads both WAV files, then compares channel counts, lengths and finally samples, stopping at the
 * first mismatch. Findings go to stdout and read errors to stderr, and the return value becomes
 * the exit code.
 */
#include "CompareCommand.h"

#include "Console.h"
#include "SampleComparison.h"
#include "WavFiles.h"

int runCompareCommand (const juce::File& first, const juce::File& second)
{
    WavFiles::Contents a, b;

    // The pairs hold pointers, so each read fills a or b itself, although the list's elements are
    // const copies.
    for (auto [file, contents] : { std::make_pair (&first, &a), std::make_pair (&second, &b) })
    {
        const auto result = WavFiles::read (*file, *contents);

        if (result.failed())
        {
            Console::printError (result.getErrorMessage());
            return 2;
        }
    }

    const auto numChannels = a.samples.getNumChannels();
    const auto numSamples = a.samples.getNumSamples();

    if (numChannels != b.samples.getNumChannels())
    {
        Console::printLine ("different: " + juce::String (numChannels) + " channels vs "
                            + juce::String (b.samples.getNumChannels()));
        return 1;
    }

    if (numSamples != b.samples.getNumSamples())
    {
        Console::printLine ("different: " + juce::String (numSamples) + " samples vs "
                            + juce::String (b.samples.getNumSamples()));
        return 1;
    }

    // Both signals have the same shape by now, so one pair of counts is valid for both buffers.
    if (const auto difference = SampleComparison::findFirstDifference (a.samples, b.samples, numChannels, numSamples))
    {
        Console::printLine ("different: first at " + difference->describe());
        return 1;
    }

    Console::printLine ("identical: " + juce::String (numChannels) + " channels, " + juce::String (numSamples)
                        + " samples");
    return 0;
}
