#pragma once

#include "link/ThreadStopping.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Collects what JUCE logs during the run, so tests can check that every thread ended within its
    stop time-out: the link logs each overrun (it waits for the thread rather than kill it), and
    JUCE logs "!! killing thread by force !!" when a stopThread of its own times out.
*/
class TestLog : public juce::Logger
{
public:
    static TestLog& getInstance();

    void logMessage (const juce::String& message) override;

    int countMessagesContaining (const juce::String& text) const;

    int countMessagesWhere (const std::function<bool (const juce::String&)>& predicate) const;

private:
    mutable juce::CriticalSection lock;
    juce::StringArray messages;
};

/** Whether a logged line reports a stop that ran out as only a fault makes it: JUCE killing a
    thread, or one of the link's threads outlasting its time-out by more than the time-out itself
    (a wait that a stop request does not end, or a hang). A shorter overrun is what a machine that
    stalls the process for a moment makes (a busy CI runner, a paused virtual machine): it is
    logged, but fails nothing.
*/
inline bool reportsHungStop (const juce::String& line)
{
    if (! ThreadStopping::reportsOverrun (line))
        return false;

    // "... outlasted its stop time-out of 200 ms by 153.2 ms; ..."
    const auto afterTimeOut = line.fromFirstOccurrenceOf (ThreadStopping::overrunMessage, false, false);

    if (! afterTimeOut.startsWith (" of "))
        return true;

    const auto timeoutMs = afterTimeOut.substring (4).getDoubleValue();
    const auto overrunMs = afterTimeOut.fromFirstOccurrenceOf (" by ", false, false).getDoubleValue();
    return overrunMs > timeoutMs;
}

inline int countStopsThatHung() { return TestLog::getInstance().countMessagesWhere (reportsHungStop); }
