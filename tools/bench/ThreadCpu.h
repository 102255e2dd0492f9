#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

//==============================================================================
/**
    CPU time and wake-ups of this process's threads grouped by name, from the scheduler's own
    accounting in /proc/self/task/<id>/schedstat: nanoseconds on a CPU, where the utime and stime
    of /proc/self/task/<id>/stat count 10 ms ticks, too coarse for threads that run a few
    microseconds at a time. Any thread.
*/
namespace ThreadCpu
{
    struct Group
    {
        int threads = 0;
        double cpuSeconds = 0.0;
        juce::int64 timesScheduled = 0; // times a thread was put on a CPU: roughly, wake-ups
    };

    /** Marks the process's first thread (the message thread) apart from threads of the same name. */
    constexpr const char* mainThreadSuffix = " (main)";

    /** The live threads, by the name the kernel keeps (at most 15 characters), the first thread's
        name followed by mainThreadSuffix.
    */
    std::map<std::string, Group> byName();

    /** What each group used between two readings, for threads that live through both: a thread
        that ends between them takes what it used before the first out of its group's figure.
    */
    std::map<std::string, Group> difference (const std::map<std::string, Group>& before,
                                             const std::map<std::string, Group>& after);
}
