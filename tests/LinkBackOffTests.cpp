#include "link/AppLink.h"
#include "link/RecentAttempts.h"
#include "link/ReconnectBackOff.h"
#include "link/WorkerThread.h"

#include "support/LoopbackListener.h"
#include "support/LoopbackPorts.h"
#include "support/ProcessStats.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>


// Another program may hold the desktop application's port and accept our connections only to
// hang up or answer with something of its own. The link must not hammer it, and must still come
// back at once when the real application quits or restarts.

namespace
{
    using Behaviour = LoopbackListener::Behaviour;
    using Loss = LinkConnection::LossReport;

    // Far below the back-off's 2.4 and 4.8 s waits, far above a teardown on a loaded machine under a
    // sanitizer: a teardown that sat out a back-off fails, a slow machine does not.
    constexpr double teardownBoundMs = 1000.0;

    //==============================================================================
    struct BackOffStep
    {
        Loss loss;
        int expectedPauseMs;
    };

    constexpr Loss refusedAtOnce { 2.0, false, false };
    constexpr Loss answeredGarbage { 5.0, true, true };
    constexpr Loss applicationQuit { 40.0, true, false };
    constexpr Loss healthy { 1500.0, true, false };
    constexpr Loss healthyThenGarbage { 2500.0, true, true };
    constexpr Loss idleButLongLived { 60000.0, false, false };

    struct BackOffSequence
    {
        const char* name;
        std::vector<BackOffStep> steps;
    };

    std::ostream& operator<< (std::ostream& stream, const BackOffSequence& sequence) { return stream << sequence.name; }

    //==============================================================================
    /** What holds the port, and how many connections a polite link makes to it in the window. */
    struct PortHolder
    {
        const char* name;
        Behaviour behaviour;
        std::vector<juce::uint8> bytes;
        int sessionMs; // with recordFrames: closes each connection after this long
        int fewestConnections, mostConnections;
    };

    std::ostream& operator<< (std::ostream& stream, const PortHolder& holder) { return stream << holder.name; }

    std::vector<juce::uint8> bytesOf (const char* text)
    {
        return { text, text + std::strlen (text) };
    }

    constexpr double countingSeconds = 4.0;

    /** Streams a small block every few milliseconds for the whole window, as a playing DAW would. */
    void streamFor (AppLink& link, double seconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

        for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end; ++i)
        {
            link.push (makeNumberedBlock (2, 64, i), 2);
            pumpMessagesFor (3);
        }
    }

}

//==============================================================================
class ReconnectBackOffRule : public ::testing::TestWithParam<BackOffSequence>
{};

TEST_P (ReconnectBackOffRule, PausesBeforeTheNextAttemptAsTheLossesDemand)
{
    ReconnectBackOff backOff;
    const auto& steps = GetParam().steps;

    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ (backOff.pauseAfterLoss (steps[i].loss), steps[i].expectedPauseMs) << "loss " << i;
}

INSTANTIATE_TEST_SUITE_P (Table, ReconnectBackOffRule, ::testing::Values (BackOffSequence { "RefusedRepeatedlyDoublesUpToTheLongestPause", { { refusedAtOnce, 300 }, { refusedAtOnce, 600 }, { refusedAtOnce, 1200 }, { refusedAtOnce, 2400 }, { refusedAtOnce, 4800 }, { refusedAtOnce, 4800 }, { answeredGarbage, 4800 } } }, BackOffSequence { "GarbageAfterAudioIsAFailureToo", { { answeredGarbage, 300 }, { answeredGarbage, 600 } } }, BackOffSequence { "TheApplicationQuittingReconnectsAtOnceEvenRightAfterAccepting", { { applicationQuit, 0 }, { applicationQuit, 0 }, { applicationQuit, 0 } } }, BackOffSequence { "AHealthyConnectionEndsTheStreak", { { refusedAtOnce, 300 }, { refusedAtOnce, 600 }, { healthy, 0 }, { refusedAtOnce, 300 } } }, BackOffSequence { "WithinAStreakAQuickLossAfterAudioCountsAsAFailureToo", { { refusedAtOnce, 300 }, { applicationQuit, 600 }, { refusedAtOnce, 1200 } } }, BackOffSequence { "AfterAHealthyConnectionAQuickQuitReconnectsAtOnceAgain", { { refusedAtOnce, 300 }, { healthy, 0 }, { applicationQuit, 0 }, { refusedAtOnce, 300 } } }, BackOffSequence { "LongLivedConnectionsAreHealthyWhateverEndedThem", { { healthyThenGarbage, 0 }, { idleButLongLived, 0 }, { healthyThenGarbage, 0 } } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
class LinkPoliteness : public StopsWithinTimeOutsOf<::testing::TestWithParam<PortHolder>>
{};

TEST_P (LinkPoliteness, ConnectsToWhateverHoldsThePortOnlyAsOftenAsItDeserves)
{
    const auto& c = GetParam();

    LoopbackListener holder (c.behaviour, c.bytes);
    ASSERT_TRUE (holder.isListening());

    if (c.sessionMs > 0)
        holder.closeEachConnectionAfter (c.sessionMs);

    AppLink::Ptr link (new AppLink (48000, 64, holder.getPort()));
    streamFor (*link, countingSeconds);

    const auto connections = holder.getNumAccepted();
    std::cout << c.name << ": " << connections << " connections in " << countingSeconds << " s" << std::endl;

    // A port holder that hangs up at once would see about 200 connections a second if every loss
    // reconnected at once.
    EXPECT_GE (connections, c.fewestConnections);
    EXPECT_LE (connections, c.mostConnections);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    link = nullptr;
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, teardownBoundMs) << "a back-off delayed the teardown";
}

INSTANTIATE_TEST_SUITE_P (Table, LinkPoliteness, ::testing::Values (
                                                     // Expected 4 or 5 (at 0, 0.3, 0.9 and 2.1 s, one more when the first connection happened to
                                                     // carry a block before the close was seen); reconnecting at once would make it about 800. The room
                                                     // above is for a loaded machine under a sanitizer, where the reader may start so late that a
                                                     // connection seems to have lived a second.
                                                     PortHolder { "ClosesOnAccept", Behaviour::sendBytesThenClose, {}, 0, 2, 20 }, PortHolder { "GarbageOnAccept", Behaviour::sendBytesThenRead, bytesOf ("SSH-2.0-OpenSSH_9.2\r\n"), 0, 2, 20 }, PortHolder { "AnswersLikeAnHttpServer", Behaviour::readThenAnswer, bytesOf ("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"), 0, 2, 20 },
                                                     // The real application, restarting every quarter of a second: about 16 connections when each
                                                     // loss reconnects at once; a back-off would allow no more than 5.
                                                     PortHolder { "ApplicationRestartingOften", Behaviour::recordFrames, {}, 250, 10, 40 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

using LinkBackOff = StopsWithinTimeOuts;

TEST_F (LinkBackOff, ALinkBackingOffIsTornDownAtOnceAndLeavesNoThreadBehind)
{
    LoopbackListener holder (Behaviour::sendBytesThenClose);
    const auto threadsBefore = ProcessStats::countThreads();
    AppLink::Ptr link (new AppLink (48000, 64, holder.getPort()));

    // The fourth connection is followed by a 2.4 s wait, the fifth by 4.8 s.
    ASSERT_TRUE (waitUntil ([&] { return holder.getNumAccepted() >= 4; }, 20.0));
    ASSERT_TRUE (waitUntil ([&] { return link->getNumLossesHandled() >= 4; }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    link = nullptr;
    const auto teardownMs = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_LT (teardownMs, teardownBoundMs);
    EXPECT_TRUE (waitUntil ([&] { return ProcessStats::countThreads() <= threadsBefore; }, 5.0))
        << ProcessStats::countThreads() << " threads, " << threadsBefore << " before";
}

//==============================================================================
// With the application closed, dozens of instances in one DAW try the same port: one attempt
// stands for all that would begin soon after it.
namespace
{
    struct AttemptStep
    {
        const char* host;
        int port;
        double atMs;
        bool succeeds; // the attempt (when claimed) connects
        bool expectedClaimed;
    };

    struct AttemptSequence
    {
        const char* name;
        std::vector<AttemptStep> steps;
    };

    std::ostream& operator<< (std::ostream& stream, const AttemptSequence& sequence) { return stream << sequence.name; }

    constexpr auto window = RecentAttempts::sharedForMs;
}

class RecentAttemptsRule : public ::testing::TestWithParam<AttemptSequence>
{};

TEST_P (RecentAttemptsRule, OnlyAttemptsNoOtherWorkerHasJustBegunAreMade)
{
    RecentAttempts attempts;
    const auto& steps = GetParam().steps;

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        const auto key = RecentAttempts::keyFor (step.host, step.port);
        const auto claimed = attempts.claim (key, step.atMs);
        EXPECT_EQ (claimed, step.expectedClaimed) << "step " << i;

        if (claimed && step.succeeds)
            attempts.noteSuccess (key);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, RecentAttemptsRule,
    ::testing::Values (
        AttemptSequence { "AnotherWorkerWithinTheWindowWaits", { { "localhost", 1, 0, false, true }, { "localhost", 1, window - 1, false, false } } },
        AttemptSequence { "AfterTheWindowTheNextAttemptIsMade", { { "localhost", 1, 0, false, true }, { "localhost", 1, window, false, true } } },
        // Only attempts made open a window: a port is tried at least once per window.
        AttemptSequence { "AWaitingWorkerDoesNotWidenTheWindow",
                          { { "localhost", 1, 0, false, true }, { "localhost", 1, window - 1, false, false }, { "localhost", 1, window + 1, false, true } } },
        // Something listens now: the other workers connect at their next turn, not a window later.
        AttemptSequence { "ASuccessLetsTheNextWorkerTryAtOnce", { { "localhost", 1, 0, true, true }, { "localhost", 1, 1, false, true } } },
        AttemptSequence { "EachHostAndPortIsItsOwn",
                          { { "localhost", 1, 0, false, true }, { "localhost", 2, 1, false, true }, { "127.0.0.1", 1, 2, false, true }, { "localhost", 1, 3, false, false } } },
        // A worker that read the clock before another one claimed arrives with an earlier time.
        AttemptSequence { "AClockReadBeforeAnotherClaimIsWithinItsWindow", { { "localhost", 1, 10, false, true }, { "localhost", 1, 5, false, false } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (RecentAttemptsThreads, OfTwoWorkersClaimingTheSamePortAtOnceExactlyOneTries)
{
    RecentAttempts attempts;
    constexpr int numPorts = 2000;
    std::atomic<int> claims[numPorts] {};
    std::atomic<bool> go { false };

    auto claimEveryPort = [&] {
        while (! go.load())
            std::this_thread::yield();

        for (int port = 0; port < numPorts; ++port)
            if (attempts.claim (RecentAttempts::keyFor ("localhost", port), 0.0))
                ++claims[port];
    };

    std::thread first (claimEveryPort), second (claimEveryPort);
    go = true;
    first.join();
    second.join();

    for (int port = 0; port < numPorts; ++port)
        ASSERT_EQ (claims[port].load(), 1) << "port " << port;
}

TEST_F (LinkBackOff, EveryLinkOnAPortThatRefusedConnectsOnceTheApplicationListens)
{
    RefusingPort closedApplication;
    ASSERT_GT (closedApplication.getPort(), 0);

    std::vector<AppLink::Ptr> links;

    for (int i = 0; i < 12; ++i)
        links.emplace_back (new AppLink (48000, 64, closedApplication.getPort()));

    // The time is the point: a few pauses of refused attempts, shared among the links' workers;
    // no event marks an attempt on a port nobody listens on.
    pumpMessagesFor (3 * WorkerThread::pauseBetweenAttemptsMs);

    closedApplication.release();
    LoopbackListener application (Behaviour::recordFrames, {}, closedApplication.getPort());
    ASSERT_TRUE (application.isListening());

    EXPECT_TRUE (waitUntil ([&] { return application.getNumAccepted() == (int) links.size(); }))
        << application.getNumAccepted() << " of " << links.size() << " links connected";

    for (auto& link : links)
        EXPECT_TRUE (waitUntil ([&] { return link->isConnected(); }));
}
