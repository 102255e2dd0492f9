/*
 * Keeps each logged line in memory under one lock and echoes it to standard error; the counts scan
 * what has gathered so far.
 */
#include "TestLog.h"

#include <iostream>

TestLog& TestLog::getInstance()
{
    static TestLog log;
    return log;
}

void TestLog::logMessage (const juce::String& message)
{
    {
        const juce::ScopedLock sl (lock);
        messages.add (message);
    }

    std::cerr << message << std::endl;
}

int TestLog::countMessagesContaining (const juce::String& text) const
{
    return countMessagesWhere ([&text] (const juce::String& m) { return m.contains (text); });
}

int TestLog::countMessagesWhere (const std::function<bool (const juce::String&)>& predicate) const
{
    // The predicate runs under the lock, so it must not wait for a thread that logs.
    const juce::ScopedLock sl (lock);
    int count = 0;

    for (auto& m : messages)
        if (predicate (m))
            ++count;

    return count;
}
