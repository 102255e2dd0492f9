#pragma once

#include "link/ThreadStopping.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Collects what JUCE logs during the run, so tests can check that every thread ended within its
    stop time-out: the link logs each overrun (it waits for the thread rather than kill it), and
    JUCE logs "!! killing thread by force !!" when a stopThread of its own times out.
*/
class TestLog  : public juce::Logger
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

inline int countStopOverruns()
{
    return TestLog::getInstance().countMessagesWhere (ThreadStopping::reportsOverrun);
}
