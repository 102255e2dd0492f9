#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** What one run of the benchmark measures, and how long. */
struct BenchOptions
{
    bool quick = false;
    juce::StringArray sections;    // empty: every section
    bool realtime = true;          // drive the "audio thread" at SCHED_FIFO when allowed
    bool linkMayBeRealtime = true; // false: build the links as in a process without real-time rights

    int audioBlocks = 100000;     // timed processBlock calls per block size
    double latencySeconds = 30.0; // real-time run per block size and sender
    int latencyRounds = 3;        // turns the senders take, sharing latencySeconds
    double feederSeconds = 20.0;  // real-time run per case of the feeder section
    int feederInstances = 16;     // links fed by one audio thread in the feeder section
    double scaleSeconds = 30.0;   // real-time run per instance count
    std::vector<int> instanceCounts { 1, 16, 64, 128, 256 };
    double absentSeconds = 15.0; // real-time run per case and round of the absent section
    int absentRounds = 2;        // turns the plug-in and the linkless processor take there
    int absentInstances = 64;    // instances driven in the absent section
    int teardownRepeats = 50;    // links destroyed per teardown case
    int replacements = 1000;     // consecutive prepareToPlay calls

    bool wants (const char* name) const { return sections.isEmpty() || sections.contains (name); }

    /** Parses the command line; returns false (after printing usage) when it is not understood. */
    bool parse (const juce::StringArray& arguments);
};
