#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <pthread.h>
#endif

//==============================================================================
/**
    The scheduling of the link engine's sending thread, which drains every link's queue of frames.

    It starts as priority 7 of a 0..10 scale, mapped the way JUCE maps a real-time priority onto the
    system's range (its Thread::Priority has no such step):

    - Linux: SCHED_RR at (max - min) * 7 / 10 + min, that is 69 of Linux's 1..99, when the process
      may use real-time scheduling (RLIMIT_RTPRIO of 69 or more, or CAP_SYS_NICE); otherwise an
      ordinary thread, silently. The link works either way.
    - Windows: THREAD_PRIORITY_ABOVE_NORMAL.
    - Elsewhere: the framework's Priority::high.

    A sending thread that is real-time keeps a busy machine (compilers, browsers) from delaying the
    audio on its way to the desktop application; it only ever runs briefly per block and sleeps
    otherwise, so it cannot starve the machine.

    It must never outrank a thread that feeds it, though: a host whose audio thread is ordinary,
    or real-time below 69 (common with JACK), would otherwise be preempted by the sending thread in
    the middle of its audio callback. So the thread that pushes a link's first block tells who
    it is (identifyFeeder, once per link, without a system call), and the sending thread reads that
    thread's scheduling and lowers itself (followFeeder):

    - below a real-time feeder: SCHED_RR one step below the feeder's priority, at most 69; an
      ordinary thread when the feeder runs at the lowest real-time priority;
    - beside an ordinary feeder: an ordinary thread;
    - on Windows: at most the feeder's priority (and never above THREAD_PRIORITY_ABOVE_NORMAL).

    It only ever lowers itself: a sending thread that could not get real-time scheduling stays
    ordinary. One thread serves every link of the process, so it follows each feeder in turn and
    ends below the lowest of them.
*/
struct QueueThreadScheduling
{
    /** The sending thread's priority on a 0..10 scale. */
    static constexpr int priorityOnTenStepScale = 7;

    /** The SCHED_RR priority that priorityOnTenStepScale maps to, for a policy whose range is min..max. */
    static constexpr int realtimePriorityFor (int min, int max) noexcept
    {
        return (max - min) * priorityOnTenStepScale / 10 + min;
    }

    /** Starts the thread; returns false only if no thread could be started at all. */
    static bool start (juce::Thread& thread);

    //==============================================================================
    /** A POSIX scheduling: a policy (SCHED_OTHER, SCHED_FIFO, SCHED_RR, ...) and its priority. */
    struct Scheduling
    {
        int policy = 0;
        int priority = 0;

        bool operator== (const Scheduling& other) const noexcept
        {
            return policy == other.policy && priority == other.priority;
        }
    };

    /** The rule: what a sending thread running as `current` should become beside a thread running as
        `feeder`, for SCHED_RR priorities min..max. Never above `current`.
    */
    static Scheduling scheduleBeside (Scheduling feeder, Scheduling current, int min, int max) noexcept;

    /** What the feeding thread tells the sending thread: its POSIX thread handle, or its thread id on
        Windows. Both are read without a system call.
    */
#if JUCE_WINDOWS
    using FeederIdentity = unsigned long;
#elif JUCE_LINUX || JUCE_BSD
    using FeederIdentity = pthread_t;
#else
    using FeederIdentity = int;
#endif

    /** Called on the thread that feeds the queue, once per link: no system call, no lock, no wait. */
    static FeederIdentity identifyFeeder() noexcept;

    /** Called on the sending thread, just after the feeder's first block: reads the feeder's
        scheduling and lowers the sending thread's, if need be, so that it never outranks the
        feeder. Does nothing when the feeder's scheduling cannot be read.
    */
    static void followFeeder (FeederIdentity feeder) noexcept;
};
