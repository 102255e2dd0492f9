#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Instances streaming from one audio thread, and the block size they are driven at. */
struct StreamingCase
{
    int instances = 0;
    int blockSize = 0;
};

//==============================================================================
/** What one run of the benchmark measures, and how long. */
struct BenchOptions
{
    bool quick = false;
    juce::StringArray sections; // empty: every section
    bool realtime = true;       // drive the "audio thread" at SCHED_FIFO when allowed

    int audioBlocks = 100000;       // timed processBlock calls per case
    double latencySeconds = 30.0;   // real-time run per block size and sender
    int latencyRounds = 3;          // turns the senders take, sharing latencySeconds
    double streamingSeconds = 10.0; // real-time run per case, kind and round of the streaming section
    int streamingRounds = 2;        // turns the kinds of instance take there
    std::vector<StreamingCase> streamingCases { { 64, 64 }, { 16, 512 }, { 256, 64 } };
    double absentSeconds = 15.0; // real-time run per case and round of the absent section
    int absentRounds = 2;        // turns the plug-in and the linkless processor take there
    int absentInstances = 64;    // instances driven in the absent section

    bool wants (const char* name) const { return sections.isEmpty() || sections.contains (name); }

    /** Parses the command line; returns false (after printing usage) when it is not understood. */
    bool parse (const juce::StringArray& arguments);
};
