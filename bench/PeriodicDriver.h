#pragma once

#include "bench/SampleSet.h"

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/**
    Drives work the way a DAW drives its audio thread: one thread wakes at the start of every block
    period (on an absolute schedule, at real-time priority when the system allows it), runs the
    period's work and sleeps until the next period. The calling thread, the message thread, keeps
    dispatching messages meanwhile, so connection callbacks are delivered as in a host.
*/
class PeriodicDriver
{
public:
    struct Result
    {
        juce::int64 periods = 0;

        /** Periods whose work ended after the next period had begun: the host would have missed
            that block's deadline.
        */
        juce::int64 missedPeriods = 0;

        /** Time spent on each period's work, in microseconds. */
        SampleSet workMicroseconds;

        /** The latest wake-up after a period's start, in microseconds. */
        double worstWakeLatenessMicroseconds = 0.0;

        /** Whether the driving thread ran with SCHED_FIFO. */
        bool realtime = false;
    };

    /** Runs work (periodIndex) for numPeriods periods of periodSeconds each, then afterLastPeriod (if
        any) on the same thread before it ends; returns when done. Call on the message thread.
    */
    static Result run (double periodSeconds, juce::int64 numPeriods, bool tryRealtimePriority,
                       const std::function<void (juce::int64 periodIndex)>& work,
                       const std::function<void()>& afterLastPeriod = {});

    /** Runs work once on a new thread, at real-time priority when asked and allowed, while the
        calling thread dispatches messages; returns whether the thread ran with SCHED_FIFO. Call on
        the message thread.
    */
    static bool runOnAudioThread (bool tryRealtimePriority, const std::function<void()>& work);
};
