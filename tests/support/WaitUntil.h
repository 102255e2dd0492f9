#pragma once

#include "MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

/** How every test waits for something: checks the condition until it holds or the deadline passes,
    calling `pause` between checks to let a short slice of time go by (a sleep, or the message loop
    pumped). Returns whether the condition held.
*/
inline bool pollUntil (const std::function<bool()>& condition, double deadlineSeconds,
                       const std::function<void()>& pause)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (deadlineSeconds);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return condition();

        pause();
    }

    return true;
}

/** Pumps the message loop in short slices until the condition holds or the deadline passes.
    Returns whether the condition held. Call on the message thread. The benchmark uses 1 ms
    slices, so that the moment the condition starts to hold is seen closely.
*/
inline bool waitUntil (const std::function<bool()>& condition, double deadlineSeconds = 10.0, int sliceMilliseconds = 5)
{
    return pollUntil (condition, deadlineSeconds, [=] { dispatchMessagesFor (sliceMilliseconds); });
}

/** Sleeps in short slices until the condition holds or the deadline passes: for a thread without
    a message loop, and for the programs that do not run JUCE. Returns whether the condition held.
*/
inline bool sleepUntil (const std::function<bool()>& condition, double deadlineSeconds = 10.0,
                        int sliceMilliseconds = 5)
{
    return pollUntil (condition, deadlineSeconds,
                      [=] { std::this_thread::sleep_for (std::chrono::milliseconds (sliceMilliseconds)); });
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
    const auto deadlineSeconds = milliseconds / 1000.0;

    if (! pollUntil (happened, deadlineSeconds, [] { dispatchMessagesFor (5); }))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "it happened within " << milliseconds << " ms: " << why;
}
