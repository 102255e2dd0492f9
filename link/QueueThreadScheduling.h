#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Starts the link's queue thread with the scheduling that priority 7 of JUCE's former 0..10
    thread scale gave it, which the framework's present Thread::Priority no longer expresses:

    - Linux: SCHED_RR at (max - min) * 7 / 10 + min, that is 69 of Linux's 1..99, when the process
      may use real-time scheduling (RLIMIT_RTPRIO of 69 or more, or CAP_SYS_NICE); otherwise an
      ordinary thread, silently. The link works either way.
    - Windows: THREAD_PRIORITY_ABOVE_NORMAL.
    - Elsewhere: the framework's Priority::high.

    A queue thread that is real-time keeps a busy machine (compilers, browsers) from delaying the
    audio on its way to the desktop application; it only ever runs briefly per block and sleeps
    otherwise, so it cannot starve the machine.
*/
struct QueueThreadScheduling
{
    /** The priority on the former 0..10 scale. */
    static constexpr int legacyPriority = 7;

    /** The SCHED_RR priority that legacyPriority maps to, for a policy whose range is min..max. */
    static constexpr int realtimePriorityFor (int min, int max) noexcept
    {
        return (max - min) * legacyPriority / 10 + min;
    }

    /** Starts the thread; returns false only if no thread could be started at all. */
    static bool start (juce::Thread& thread);
};
