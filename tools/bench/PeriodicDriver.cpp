/*
 * Runs work on a separate thread at fixed points in time and records how late each wake-up was,
 * how long the work took and how many deadlines passed. run builds the periodic loop and hands it
 * to runOnAudioThread, which owns the thread and keeps the caller dispatching messages until it
 * ends. The result is filled in on the driving thread and read by the caller only after the join.
 */
#include "tools/bench/PeriodicDriver.h"
#include "tests/support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace
{
    juce::int64 nowNanoseconds() noexcept
    {
        timespec t {};
        ::clock_gettime (CLOCK_MONOTONIC, &t);
        return (juce::int64) t.tv_sec * 1000000000 + t.tv_nsec;
    }

    void sleepUntil (juce::int64 nanoseconds) noexcept
    {
        timespec t { (time_t) (nanoseconds / 1000000000), (long) (nanoseconds % 1000000000) };

        // The deadline is absolute, so retrying after a signal does not lengthen the sleep, and
        // one already past returns at once.
        while (::clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
    }
}

bool PeriodicDriver::runOnAudioThread (int realtimePriority, const std::function<void()>& work)
{
    juce::WaitableEvent finished;
    bool realtime = false;

    std::thread audioThread ([&] {
        ::pthread_setname_np (::pthread_self(), "Bench audio");

        if (realtimePriority > 0)
        {
            sched_param parameters {};
            parameters.sched_priority = realtimePriority;
            // If the system refuses, the work still runs, at ordinary priority, and the caller
            // gets false.
            realtime = ::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &parameters) == 0;
        }

        work();
        finished.signal();
    });

    // Dispatches what arrives without polling every millisecond as a dispatch loop does when idle,
    // so that the message thread costs about what a host's idle message thread costs.
    while (! finished.wait (20))
        dispatchMessagesFor (0);

    audioThread.join();
    return realtime;
}

PeriodicDriver::Result PeriodicDriver::run (double periodSeconds, juce::int64 numPeriods, int realtimePriority,
                                            const std::function<void (juce::int64)>& work,
                                            const std::function<void()>& afterLastPeriod)
{
    Result result;
    result.workMicroseconds.reserve ((size_t) numPeriods);

    result.realtime = runOnAudioThread (realtimePriority, [&] {
        const auto periodNanoseconds = (juce::int64) (periodSeconds * 1.0e9);
        SystemCallCounter systemCalls;
        // Five milliseconds of lead, so that the set-up does not make the first period late.
        auto periodStart = nowNanoseconds() + 5000000;

        for (juce::int64 i = 0; i < numPeriods; ++i)
        {
            sleepUntil (periodStart);
            systemCalls.resume();
            const auto woke = nowNanoseconds();
            result.worstWakeLatenessMicroseconds =
                juce::jmax (result.worstWakeLatenessMicroseconds, (double) (woke - periodStart) * 1.0e-3);
            work (i);

            const auto done = nowNanoseconds();
            systemCalls.pause();
            result.workMicroseconds.add ((double) (done - woke) * 1.0e-3);

            // Advances the schedule, not the current time, so lateness never accumulates as drift.
            // One stall can miss several periods: with 1333 us periods, work ending at 3000 us
            // misses its own deadline and the next one (2666 us).
            periodStart += periodNanoseconds;

            if (done > periodStart)
                ++result.missedPeriods;
        }

        result.periods = numPeriods;
        result.systemCalls = systemCalls.getCounts();
        result.systemCallFailure = systemCalls.getFailure();

        if (afterLastPeriod)
            afterLastPeriod();
    });

    return result;
}
