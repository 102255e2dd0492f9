#include "link/ThreadStopping.h"

#include "support/TestLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    int countOverrunLines() { return TestLog::getInstance().countMessagesContaining (ThreadStopping::overrunMessage); }

    /** Ignores the request to stop until released, as a thread held up by a stalled machine or a
        system call that outlasts its share would. */
    struct StubbornThread : public juce::Thread
    {
        StubbornThread() : juce::Thread ("Stubborn") {}

        void run() override
        {
            release.wait (-1);
            ranToItsEnd = true;
        }

        juce::WaitableEvent release;
        std::atomic<bool> ranToItsEnd { false };
    };

    /** Waits on its own event until it is asked to stop, as the link's threads do. */
    struct CooperativeThread : public juce::Thread
    {
        CooperativeThread() : juce::Thread ("Cooperative") {}

        void run() override
        {
            while (! threadShouldExit())
                wait (-1);

            ranToItsEnd = true;
        }

        std::atomic<bool> ranToItsEnd { false };
    };
}

TEST (ThreadStopping, AThreadThatOutlastsItsTimeOutIsWaitedForAndLoggedNotKilled)
{
    StubbornThread thread;
    thread.startThread();

    const auto overrunsBefore = countOverrunLines();
    const auto hungBefore = countStopsThatHung();
    const auto killsBefore = TestLog::getInstance().countMessagesContaining (ThreadStopping::frameworkKillMessage);

    // Released long after the 10 ms the stop allows: the overrun is the behaviour under test.
    std::thread releaser ([&thread] {
        juce::Thread::sleep (500);
        thread.release.signal();
    });
    const auto endedInTime = ThreadStopping::stopWithoutKilling (thread, 10);
    releaser.join();

    EXPECT_FALSE (endedInTime);
    EXPECT_TRUE (thread.ranToItsEnd.load()) << "the thread was cancelled instead of waited for";
    EXPECT_FALSE (thread.isThreadRunning());
    EXPECT_EQ (countOverrunLines(), overrunsBefore + 1);
    EXPECT_EQ (countStopsThatHung(), hungBefore + 1) << "held far beyond its time-out";
    EXPECT_EQ (TestLog::getInstance().countMessagesContaining (ThreadStopping::frameworkKillMessage), killsBefore);
}

TEST (ThreadStopping, OnlyAStopThatTookMoreThanTwiceItsTimeOutCountsAsHung)
{
    // The tests fail on a hung stop, but not on a machine that held a thread up for a moment.
    const struct
    {
        const char* line;
        bool hung;
    } cases[] {
        { "\"Tambrello link\" outlasted its stop time-out of 300 ms by 153.2 ms; waited for rather than killed",
          false },
        { "\"Connection Worker\" outlasted its stop time-out of 200 ms by 200.0 ms; waited for rather than killed",
          false },
        { "\"Connection Worker\" outlasted its stop time-out of 200 ms by 2850.4 ms; waited for rather than killed",
          true },
        { "\"Tambrello read\" outlasted its stop time-out of 500 ms by 500.1 ms; waited for rather than killed", true },
        { "!! killing thread by force !!", true },
        { "an unrelated line", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (reportsHungStop (c.line), c.hung) << c.line;
}

TEST (ThreadStopping, AThreadThatStopsWhenAskedEndsWithinItsTimeOutQuietly)
{
    CooperativeThread thread;
    const auto overrunsBefore = countOverrunLines();

    // Not started yet: nothing to stop.
    EXPECT_TRUE (ThreadStopping::stopWithoutKilling (thread, 10));

    thread.startThread();
    EXPECT_TRUE (ThreadStopping::stopWithoutKilling (thread, 5000));
    EXPECT_TRUE (thread.ranToItsEnd.load());
    EXPECT_FALSE (thread.isThreadRunning());

    // Stopping again, or without a time limit, is harmless.
    EXPECT_TRUE (ThreadStopping::stopWithoutKilling (thread, -1));
    EXPECT_EQ (countOverrunLines(), overrunsBefore);
}
