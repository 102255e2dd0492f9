#pragma once

#include "tools/bench/SampleSet.h"
#include "tests/support/SystemCallCounter.h"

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

        /** The system calls the work made, as the kernel counted them on the driving thread (its
            sleeps between periods left out); when they could not be counted, why.
        */
        SystemCallCounter::Counts systemCalls;
        std::string systemCallFailure;
    };

    /** A DAW's audio thread typically runs at a SCHED_FIFO priority in this range (JACK uses 70 and up). */
    static constexpr int audioThreadPriority = 70;

    /** The driving thread's SCHED_FIFO priority for a run: audioThreadPriority, or 0 (an ordinary
        thread) when real time is not wanted.
    */
    static int priorityFor (bool realtime) noexcept { return realtime ? audioThreadPriority : 0; }

    /** Runs work (periodIndex) for numPeriods periods of periodSeconds each, then afterLastPeriod (if
        any) on the same thread before it ends; returns when done. The driving thread runs at
        SCHED_FIFO realtimePriority when that is above 0 and allowed, as an ordinary thread otherwise.
        Call on the message thread.
    */
    static Result run (double periodSeconds, juce::int64 numPeriods, int realtimePriority,
                       const std::function<void (juce::int64 periodIndex)>& work,
                       const std::function<void()>& afterLastPeriod = {});

    /** Runs work once on a new thread, at SCHED_FIFO realtimePriority when that is above 0 and
        allowed, while the calling thread dispatches messages; returns whether the thread ran with
        SCHED_FIFO. Call on the message thread.
    */
    static bool runOnAudioThread (int realtimePriority, const std::function<void()>& work);
};
