#include "link/QueueThreadScheduling.h"

#if JUCE_WINDOWS
#include <windows.h>
#endif

#if JUCE_LINUX || JUCE_BSD
#include <pthread.h>
#include <sched.h>
#endif

bool QueueThreadScheduling::start (juce::Thread& thread)
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE maps a real-time option's 0..10 priority linearly onto SCHED_RR's range
    // (jmap (priority, 0, 10, min, max) in juce_posix_SharedCode.h) and asks for it when the thread
    // is created; without the right to real-time scheduling that creation fails, and the thread
    // is started again as an ordinary one.
    juce::Thread::RealtimeOptions options;
    options.priority = priorityOnTenStepScale;

    if (thread.startRealtimeThread (options))
        return true;

    return thread.startThread (juce::Thread::Priority::normal);
#elif JUCE_WINDOWS
    // JUCE's Priority::high is THREAD_PRIORITY_HIGHEST on Windows and its real-time start is
    // THREAD_PRIORITY_TIME_CRITICAL plus a real-time process class, both above what priority 7 of
    // the 0..10 scale means (above normal), so the thread starts normally and is raised here.
    if (! thread.startThread (juce::Thread::Priority::normal))
        return false;

    const auto threadId = (DWORD) (juce::pointer_sized_int) thread.getThreadId();

    if (auto handle = OpenThread (THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, threadId))
    {
        SetThreadPriority (handle, THREAD_PRIORITY_ABOVE_NORMAL);
        CloseHandle (handle);
    }

    return true;
#else
    return thread.startThread (juce::Thread::Priority::high);
#endif
}

//==============================================================================
namespace
{
    bool isRealtime (int policy) noexcept
    {
#if JUCE_LINUX || JUCE_BSD
        return policy == SCHED_FIFO || policy == SCHED_RR;
#else
        juce::ignoreUnused (policy);
        return false;
#endif
    }

    /** Orders schedulings as the kernel's scheduler does: any real-time one above any other, and
        real-time ones by priority.
    */
    int rank (QueueThreadScheduling::Scheduling s) noexcept { return isRealtime (s.policy) ? 1 + s.priority : 0; }
}

QueueThreadScheduling::Scheduling QueueThreadScheduling::scheduleBeside (Scheduling feeder, Scheduling current, int min,
                                                                         int max) noexcept
{
#if JUCE_LINUX || JUCE_BSD
    const Scheduling ordinary { SCHED_OTHER, 0 };
    Scheduling wanted = ordinary;

    if (isRealtime (feeder.policy) && feeder.priority - 1 >= min)
        wanted = { SCHED_RR, juce::jmin (realtimePriorityFor (min, max), feeder.priority - 1) };
#else
    juce::ignoreUnused (feeder, min, max);
    Scheduling wanted = current;
#endif

    // Only ever down: a thread that could not be made real-time stays as it is.
    return rank (wanted) < rank (current) ? wanted : current;
}

QueueThreadScheduling::FeederIdentity QueueThreadScheduling::identifyFeeder() noexcept
{
#if JUCE_LINUX || JUCE_BSD
    return ::pthread_self();
#elif JUCE_WINDOWS
    return (FeederIdentity) GetCurrentThreadId();
#else
    return 0;
#endif
}

void QueueThreadScheduling::followFeeder (FeederIdentity feeder) noexcept
{
#if JUCE_LINUX
    // Read while the feeder is in the middle of its first periods: the host's audio thread outlives
    // the link's first block by far.
    int feederPolicy = 0;
    sched_param feederParameters {};

    if (::pthread_getschedparam (feeder, &feederPolicy, &feederParameters) != 0)
        return;

    int policy = 0;
    sched_param parameters {};

    if (::pthread_getschedparam (::pthread_self(), &policy, &parameters) != 0)
        return;

    const Scheduling current { policy, parameters.sched_priority };
    const auto wanted =
        scheduleBeside ({ feederPolicy & ~SCHED_RESET_ON_FORK, feederParameters.sched_priority }, current,
                        ::sched_get_priority_min (SCHED_RR), ::sched_get_priority_max (SCHED_RR));

    if (! (wanted == current))
    {
        sched_param lowered {};
        lowered.sched_priority = wanted.priority;
        ::pthread_setschedparam (::pthread_self(), wanted.policy, &lowered);
    }
#elif JUCE_WINDOWS
    // A thread that has gone, or whose priority cannot be read, leaves this one as it is.
    auto feederPriority = THREAD_PRIORITY_ERROR_RETURN;

    if (auto handle = OpenThread (THREAD_QUERY_LIMITED_INFORMATION, FALSE, (DWORD) feeder))
    {
        feederPriority = GetThreadPriority (handle);
        CloseHandle (handle);
    }

    if (feederPriority == THREAD_PRIORITY_ERROR_RETURN)
        return;

    const auto current = GetThreadPriority (GetCurrentThread());

    if (current != THREAD_PRIORITY_ERROR_RETURN && feederPriority < current)
        SetThreadPriority (GetCurrentThread(), feederPriority);
#else
    juce::ignoreUnused (feeder);
#endif
}
