#pragma once

#include "MessagePump.h"

#include <juce_events/juce_events.h>

#include <functional>

/** Pumps the message loop in short slices until the condition holds or the deadline passes.
    Returns whether the condition held. Call on the message thread. The benchmark uses 1 ms
    slices, so that the moment the condition starts to hold is seen closely.
*/
inline bool waitUntil (const std::function<bool()>& condition, double deadlineSeconds = 10.0, int sliceMilliseconds = 5)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + deadlineSeconds * 1000.0;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return condition();

        dispatchMessagesFor (sliceMilliseconds);
    }

    return true;
}

/** Pumps the message loop for a while: for checking that something does NOT happen. */
inline void pumpMessagesFor (int milliseconds)
{
    dispatchMessagesFor (milliseconds);
}
