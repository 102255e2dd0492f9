#pragma once

#include <juce_core/juce_core.h>

/** Collects what JUCE logs during the run, so tests can check that no thread was ever killed by
    force (JUCE logs "!! killing thread by force !!" when a stop times out).
*/
class TestLog  : public juce::Logger
{
public:
    static TestLog& getInstance();

    void logMessage (const juce::String& message) override;

    int countMessagesContaining (const juce::String& text) const;

private:
    mutable juce::CriticalSection lock;
    juce::StringArray messages;
};

inline int countForcedThreadKills()
{
    return TestLog::getInstance().countMessagesContaining ("killing thread by force");
}
