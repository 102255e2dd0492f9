#pragma once

#include <juce_core/juce_core.h>

/** The `compare A.wav B.wav` sub-command: are two WAV files sample-exact copies?

    Prints "identical: N channels, M samples" on stdout and returns 0 when both hold the same
    number of channels and samples and every sample has the same bits; prints the first difference
    on stdout and returns 1 when they differ; prints one line on stderr and returns 2 when a file
    cannot be read.
*/
int runCompareCommand (const juce::File& first, const juce::File& second);
