#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Stops the link's threads without ever killing them.

    juce::Thread::stopThread kills a thread that outlives the time-out it is given: with
    pthread_cancel on Linux, where the unwinding is swallowed by the framework's catch-all around
    run() and the C++ runtime then aborts the whole host, and with TerminateThread on Windows,
    which can leave the heap's lock held. Every wait inside the link's threads is bounded and ends
    early when the thread is asked to stop, so a thread can only overrun when the machine stalls
    it (an overloaded or paused virtual machine) or a system call outlasts its share (a slow
    resolver). Such a thread is waited for instead, and the overrun is logged.
*/
struct ThreadStopping
{
    /** Asks the thread to stop, wakes it, and waits for it to end: up to timeoutMs as the normal
        case, and then for as long as it takes (a negative timeoutMs waits without limit). Returns
        true when it ended within timeoutMs or was not running.
    */
    static bool stopWithoutKilling (juce::Thread& thread, int timeoutMs);

    /** True when the calling thread is a juce::Thread that has been asked to stop: the link's
        waits check it so that a stop request ends them early.
    */
    static bool currentThreadIsStopping()
    {
        return juce::Thread::getCurrentThread() != nullptr && juce::Thread::currentThreadShouldExit();
    }

    /** Words that every line logged for an overrun contains. */
    static constexpr const char* overrunMessage = "outlasted its stop time-out";

    /** Words of the line JUCE logs when its own stopThread runs out and kills a thread. */
    static constexpr const char* frameworkKillMessage = "killing thread by force";

    /** True for a logged line that reports a stop that ran out: one of ours, or one of JUCE's. */
    static bool reportsOverrun (const juce::String& logLine)
    {
        return logLine.contains (overrunMessage) || logLine.contains (frameworkKillMessage);
    }
};
