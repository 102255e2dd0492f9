#include "link/QueueThreadScheduling.h"

#if JUCE_WINDOWS
 #include <windows.h>
#endif

bool QueueThreadScheduling::start (juce::Thread& thread)
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE maps a real-time option's 0..10 priority onto SCHED_RR exactly as the old scale did
    // (jmap (priority, 0, 10, min, max) in juce_posix_SharedCode.h) and asks for it when the thread
    // is created; without the right to real-time scheduling that creation fails, and the thread
    // is started again as an ordinary one.
    juce::Thread::RealtimeOptions options;
    options.priority = legacyPriority;

    if (thread.startRealtimeThread (options))
        return true;

    return thread.startThread (juce::Thread::Priority::normal);
   #elif JUCE_WINDOWS
    // JUCE's Priority::high is THREAD_PRIORITY_HIGHEST on Windows and its real-time start is
    // THREAD_PRIORITY_TIME_CRITICAL plus a real-time process class: neither is what priority 7
    // was, so the thread starts normally and is raised to above normal here.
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
