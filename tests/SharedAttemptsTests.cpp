#include "link/AppLink.h"
#include "link/SharedAttempts.h"
#include "link/WorkerThread.h"

#include "support/LoopbackListener.h"
#include "support/LoopbackPorts.h"
#include "support/QuietConnection.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// With the application closed, dozens of instances in one DAW try the same port: one worker tries
// it for all of them, and the others sleep until it connects or stops trying.
namespace
{
    using Turn = SharedAttempts::Turn;
    constexpr auto attempt = Turn::attempt;
    constexpr auto waits = Turn::waitForAttempter;
    constexpr auto stale = SharedAttempts::attempterStaleAfterMs;

    /** A thread that is never started: what the rule is given as a worker, and whose event shows
        whether the rule woke it.
    */
    struct IdleWorker : public juce::Thread
    {
        IdleWorker() : juce::Thread ("Idle worker") {}
        void run() override {}

        /** Whether it was notified since the last call. */
        bool wasWoken() const { return wait (0); }
    };

    enum class Ask
    {
        turn,
        success,
        leave
    };

    struct Step
    {
        Ask ask;
        int worker;
        double atMs;
        Turn expectedTurn;
        std::vector<int> expectedWoken;
        int port;
    };

    Step turn (int worker, double atMs, Turn expected, int port = 1)
    {
        return { Ask::turn, worker, atMs, expected, {}, port };
    }
    Step success (int worker, std::vector<int> woken, int port = 1)
    {
        return { Ask::success, worker, 0.0, attempt, std::move (woken), port };
    }
    Step leave (int worker, std::vector<int> woken = {}, int port = 1)
    {
        return { Ask::leave, worker, 0.0, attempt, std::move (woken), port };
    }

    struct TurnSequence
    {
        const char* name;
        std::vector<Step> steps;
    };

    std::ostream& operator<< (std::ostream& stream, const TurnSequence& sequence) { return stream << sequence.name; }

    juce::String keyFor (int port) { return SharedAttempts::keyFor ("localhost", port); }

    //==============================================================================
    /** Connect workers with connections of their own, sharing their attempts among themselves
        only, on one port. A waiting worker's bounded wait is only a safeguard; here it is far
        longer than any deadline of the tests, so that a worker the rule failed to wake never
        passes for one it woke.
    */
    struct Workers
    {
        SharedAttempts attempts { 600 * 1000 };
        std::vector<std::unique_ptr<QuietConnection>> connections;
        std::vector<std::unique_ptr<WorkerThread>> threads;

        ~Workers()
        {
            threads.clear();
            connections.clear();
        }

        void start (int port)
        {
            connections.push_back (std::make_unique<QuietConnection>());
            threads.push_back (std::make_unique<WorkerThread> (*connections.back(), "localhost", port, 0, attempts));
            threads.back()->startThread();
        }

        bool allConnected() const
        {
            for (size_t i = 0; i < threads.size(); ++i)
                if (threads[i] != nullptr && ! connections[i]->isConnected())
                    return false;

            return true;
        }
    };
}

//==============================================================================
class SharedAttemptsRule : public ::testing::TestWithParam<TurnSequence>
{};

TEST_P (SharedAttemptsRule, OneWorkerAttemptsAndTheOthersAreWokenWhenItConnectsOrLeaves)
{
    SharedAttempts attempts;
    IdleWorker workers[4];
    const auto& steps = GetParam().steps;

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        const auto& worker = workers[step.worker];

        switch (step.ask)
        {
            case Ask::turn:
                EXPECT_EQ (attempts.askForTurn (keyFor (step.port), worker, step.atMs), step.expectedTurn)
                    << "step " << i;
                break;
            case Ask::success: attempts.noteSuccess (keyFor (step.port), worker); break;
            case Ask::leave:   attempts.leave (keyFor (step.port), worker); break;
        }

        for (int w = 0; w < 4; ++w)
        {
            const auto expected =
                std::find (step.expectedWoken.begin(), step.expectedWoken.end(), w) != step.expectedWoken.end();
            EXPECT_EQ (workers[w].wasWoken(), expected) << "worker " << w << " after step " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, SharedAttemptsRule,
    ::testing::Values (
        // However often a waiting worker asks, the attempter keeps its place while it is heard of.
        TurnSequence { "OneAttemptsTheOthersWait",
                       { turn (0, 0, attempt), turn (1, 10, waits), turn (2, 20, waits), turn (0, 300, attempt),
                         turn (1, 310, waits), turn (0, 600, attempt) } },
        // Something listens now: each waiting worker tries once at once, and if that fails they
        // share again behind a new attempter.
        TurnSequence { "ASuccessWakesEveryWaitingWorkerToAttemptOnce",
                       { turn (0, 0, attempt), turn (1, 1, waits), turn (2, 2, waits), success (0, { 1, 2 }), leave (0),
                         turn (1, 5, attempt), turn (2, 6, attempt), turn (1, 400, attempt), turn (2, 401, waits) } },
        TurnSequence { "AnAttempterThatLeavesWakesTheLongestWaitingToTakeOver",
                       { turn (0, 0, attempt), turn (2, 1, waits), turn (1, 2, waits), leave (0, { 2 }),
                         turn (2, 3, attempt), turn (1, 4, waits) } },
        // The worker woken to take over may be stopping itself: the next one in line is woken.
        TurnSequence { "AWorkerWokenToTakeOverThatLeavesFirstPassesItOn",
                       { turn (0, 0, attempt), turn (1, 1, waits), turn (2, 2, waits), leave (0, { 1 }),
                         leave (1, { 2 }), turn (2, 3, attempt) } },
        TurnSequence { "AWorkerThatLeftIsNeverWoken",
                       { turn (0, 0, attempt), turn (1, 1, waits), turn (2, 2, waits), leave (1), success (0, { 2 }),
                         leave (0), leave (2), turn (3, 10, attempt) } },
        // The attempter that took over stays the attempter; the released worker's success wakes
        // the one that began to wait behind it.
        TurnSequence { "AReleasedWorkersSuccessWakesThoseWaitingSince",
                       { turn (0, 0, attempt), turn (1, 1, waits), success (0, { 1 }), leave (0), turn (2, 3, attempt),
                         turn (3, 4, waits), turn (1, 5, attempt), success (1, { 3 }), turn (2, 300, attempt) } },
        TurnSequence { "AnAttempterUnheardOfForLongIsReplaced",
                       { turn (0, 0, attempt), turn (1, 1, waits), turn (1, stale - 1, waits), turn (1, stale, attempt),
                         turn (0, stale + 1, waits) } },
        // A worker that read the clock before the attempter's turn arrives with an earlier time.
        TurnSequence { "AClockReadBeforeTheAttemptersTurnIsNotStale", { turn (0, 100, attempt), turn (1, 50, waits) } },
        TurnSequence { "EachPortIsItsOwn",
                       { turn (0, 0, attempt, 1), turn (1, 1, attempt, 2), turn (2, 2, waits, 1), turn (3, 3, waits, 2),
                         success (1, { 3 }, 2), leave (1, {}, 2), turn (0, 300, attempt, 1) } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (SharedAttemptsThreads, OfTwoWorkersAskingForTheSamePortAtOnceExactlyOneAttempts)
{
    SharedAttempts attempts;
    IdleWorker workers[2];
    constexpr int numPorts = 2000;
    std::atomic<int> attemptsGranted[numPorts] {};
    std::atomic<int> ready { 0 };

    auto askThenLeaveEveryPort = [&] (int w) {
        ++ready;

        while (ready.load() < 2)
            std::this_thread::yield();

        for (int port = 0; port < numPorts; ++port)
            if (attempts.askForTurn (keyFor (port), workers[w], 0.0) == attempt)
                ++attemptsGranted[port];

        // Leaving side by side: an attempter that leaves wakes the other while it leaves too.
        for (int port = 0; port < numPorts; ++port)
            attempts.leave (keyFor (port), workers[w]);
    };

    std::thread first (askThenLeaveEveryPort, 0), second (askThenLeaveEveryPort, 1);
    first.join();
    second.join();

    for (int port = 0; port < numPorts; ++port)
        ASSERT_EQ (attemptsGranted[port].load(), 1) << "port " << port;

    // Every port was left by both: the next worker to ask is alone.
    EXPECT_EQ (attempts.askForTurn (keyFor (0), workers[1], 0.0), attempt);
}

//==============================================================================
/** Workers on a port that refuses them, as while the desktop application is closed, until the
    test lets an application listen there.
*/
class SharedAttemptsWorkers : public StopsWithinTimeOuts
{
protected:
    void SetUp() override
    {
        StopsWithinTimeOuts::SetUp();
        ASSERT_GT (closedApplication.getPort(), 0);
    }

    /** Starts the first worker and waits for its attempt, then the others and waits until each
        has been told to wait: the first is the attempter, the others sleep behind it.
    */
    ::testing::AssertionResult startBehindOneAttempter (int numWorkers)
    {
        workers.start (closedApplication.getPort());

        if (! waitUntil ([&] { return workers.attempts.getNumAttemptsGranted() >= 1; }))
            return ::testing::AssertionFailure() << "the first worker never attempted";

        for (int i = 1; i < numWorkers; ++i)
            workers.start (closedApplication.getPort());

        if (! waitUntil ([&] { return workers.attempts.getNumTimesToldToWait() >= numWorkers - 1; }))
            return ::testing::AssertionFailure() << workers.attempts.getNumTimesToldToWait() << " of " << numWorkers - 1
                                                 << " workers were told to wait";

        return ::testing::AssertionSuccess();
    }

    /** The application starts listening on the port that refused the workers. */
    std::unique_ptr<LoopbackListener> startApplication()
    {
        closedApplication.release();
        return std::make_unique<LoopbackListener> (LoopbackListener::Behaviour::recordFrames,
                                                   std::vector<std::uint8_t> {}, closedApplication.getPort());
    }

    RefusingPort closedApplication;
    Workers workers;
};

TEST_F (SharedAttemptsWorkers, WhileThePortRefusesOneWorkerTriesForAllAndTheOthersSleepUntilItConnects)
{
    constexpr int numWorkers = 12;
    ASSERT_TRUE (startBehindOneAttempter (numWorkers));
    const auto waitsBefore = workers.attempts.getNumTimesToldToWait();
    const auto attemptsBefore = workers.attempts.getNumAttemptsGranted();

    // Four pauses of refused attempts. Workers that polled would ask again about numWorkers - 1
    // times per attempt; sleeping ones ask only when woken.
    ASSERT_TRUE (waitUntil ([&] { return workers.attempts.getNumAttemptsGranted() >= attemptsBefore + 4; }));
    EXPECT_EQ (workers.attempts.getNumTimesToldToWait(), waitsBefore)
        << "waiting workers asked again while the attempter tried";

    const auto application = startApplication();
    ASSERT_TRUE (application->isListening());

    EXPECT_TRUE (waitUntil ([&] { return application->getNumAccepted() == numWorkers; }))
        << application->getNumAccepted() << " of " << numWorkers << " workers connected";
    EXPECT_TRUE (waitUntil ([&] { return workers.allConnected(); }));
}

TEST_F (SharedAttemptsWorkers, WhenTheWorkerTryingForTheOthersStopsOneOfThemTakesOver)
{
    ASSERT_TRUE (startBehindOneAttempter (4));

    const auto attemptsBefore = workers.attempts.getNumAttemptsGranted();
    workers.threads.front() = nullptr;

    EXPECT_TRUE (waitUntil ([&] { return workers.attempts.getNumAttemptsGranted() > attemptsBefore; }))
        << "no waiting worker took over";

    const auto application = startApplication();
    ASSERT_TRUE (application->isListening());

    EXPECT_TRUE (waitUntil ([&] { return application->getNumAccepted() == 3; }))
        << application->getNumAccepted() << " of 3 workers connected";
    EXPECT_TRUE (waitUntil ([&] { return workers.allConnected(); }));
}

// The fixture fails the test if a stop outlasts twice its time-out: a worker asleep behind the
// attempter would otherwise sit out its whole bounded wait.
TEST_F (SharedAttemptsWorkers, WorkersAsleepBehindTheAttempterStopWithinTheirTimeOut)
{
    ASSERT_TRUE (startBehindOneAttempter (12));

    // Stopped one by one, while those still there are woken to take over from the ones that go.
    workers.threads.clear();
}

TEST_F (SharedAttemptsWorkers, EveryLinkOnAPortThatRefusedConnectsOnceTheApplicationListens)
{
    std::vector<AppLink::Ptr> links;

    for (int i = 0; i < 12; ++i)
        links.emplace_back (new AppLink (48000, 64, closedApplication.getPort()));

    // The time is the point: a few pauses of refused attempts, shared among the links' workers;
    // no event marks an attempt on a port nobody listens on.
    pumpMessagesFor (3 * WorkerThread::pauseBetweenAttemptsMs);

    const auto application = startApplication();
    ASSERT_TRUE (application->isListening());

    EXPECT_TRUE (waitUntil ([&] { return application->getNumAccepted() == (int) links.size(); }))
        << application->getNumAccepted() << " of " << links.size() << " links connected";

    for (auto& link : links)
        EXPECT_TRUE (waitUntil ([&] { return link->isConnected(); }));
}
