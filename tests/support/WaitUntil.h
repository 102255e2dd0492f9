#pragma once

#include "MessagePump.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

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

/** Pumps the message loop for a while. Only for where the time itself is the point (a moment
    varied on purpose); a test that waits for something uses waitUntil, and one that checks that
    something does not happen uses nothingHappensWithin.
*/
inline void pumpMessagesFor (int milliseconds) { dispatchMessagesFor (milliseconds); }

/** For checking that something does NOT happen, where no event marks that it never will: pumps
    the message loop for the given time, failing as soon as `happened` holds. `why` says why a
    fixed time stands in for a condition here, and what would happen within it if the code were
    wrong; it is printed on failure. Call on the message thread, as
    EXPECT_TRUE (nothingHappensWithin (...)).
*/
inline ::testing::AssertionResult nothingHappensWithin (int milliseconds, const std::function<bool()>& happened,
                                                        const char* why)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    do
    {
        if (happened())
            return ::testing::AssertionFailure() << "it happened within " << milliseconds << " ms: " << why;

        dispatchMessagesFor (5);
    }
    while (juce::Time::getMillisecondCounterHiRes() < end);

    if (happened())
        return ::testing::AssertionFailure() << "it happened within " << milliseconds << " ms: " << why;

    return ::testing::AssertionSuccess();
}
