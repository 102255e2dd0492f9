#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Pumps the message loop in short slices until the condition holds or the deadline passes.
    Returns whether the condition held. Call on the message thread.
*/
inline bool waitUntil (const std::function<bool()>& condition, double deadlineSeconds = 10.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + deadlineSeconds * 1000.0;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Pumps the message loop for a while: for checking that something does NOT happen. */
inline void pumpMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
