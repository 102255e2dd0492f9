#include "link/AppLink.h"
#include "link/ReconnectBackOff.h"

#include "support/LoopbackListener.h"
#include "support/ProcessStats.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

// Another program may hold the desktop application's port and accept our connections only to
// hang up or answer with something of its own. The link must not hammer it, and must still come
// back at once when the real application quits or restarts.

namespace
{
    using Behaviour = LoopbackListener::Behaviour;
    using Loss = ConnectionLosses::Report;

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

    std::vector<juce::uint8> bytesOf (const char* text) { return { text, text + std::strlen (text) }; }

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

INSTANTIATE_TEST_SUITE_P (
    Table, ReconnectBackOffRule,
    ::testing::Values (
        BackOffSequence { "RefusedRepeatedlyDoublesUpToTheLongestPause",
                          { { refusedAtOnce, 300 },
                            { refusedAtOnce, 600 },
                            { refusedAtOnce, 1200 },
                            { refusedAtOnce, 2400 },
                            { refusedAtOnce, 4800 },
                            { refusedAtOnce, 4800 },
                            { answeredGarbage, 4800 } } },
        BackOffSequence { "GarbageAfterAudioIsAFailureToo", { { answeredGarbage, 300 }, { answeredGarbage, 600 } } },
        BackOffSequence { "TheApplicationQuittingReconnectsAtOnceEvenRightAfterAccepting",
                          { { applicationQuit, 0 }, { applicationQuit, 0 }, { applicationQuit, 0 } } },
        BackOffSequence { "AHealthyConnectionEndsTheStreak",
                          { { refusedAtOnce, 300 }, { refusedAtOnce, 600 }, { healthy, 0 }, { refusedAtOnce, 300 } } },
        BackOffSequence { "WithinAStreakAQuickLossAfterAudioCountsAsAFailureToo",
                          { { refusedAtOnce, 300 }, { applicationQuit, 600 }, { refusedAtOnce, 1200 } } },
        BackOffSequence { "AfterAHealthyConnectionAQuickQuitReconnectsAtOnceAgain",
                          { { refusedAtOnce, 300 }, { healthy, 0 }, { applicationQuit, 0 }, { refusedAtOnce, 300 } } },
        BackOffSequence { "LongLivedConnectionsAreHealthyWhateverEndedThem",
                          { { healthyThenGarbage, 0 }, { idleButLongLived, 0 }, { healthyThenGarbage, 0 } } }),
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

INSTANTIATE_TEST_SUITE_P (
    Table, LinkPoliteness,
    ::testing::Values (
        // Expected 4 or 5 (at 0, 0.3, 0.9 and 2.1 s, one more when the first connection happened to
        // carry a block before the close was seen); reconnecting at once would make it about 800. The room
        // above is for a loaded machine under a sanitizer, where the reader may start so late that a
        // connection seems to have lived a second.
        PortHolder { "ClosesOnAccept", Behaviour::sendBytesThenClose, {}, 0, 2, 20 },
        PortHolder { "GarbageOnAccept", Behaviour::sendBytesThenRead, bytesOf ("SSH-2.0-OpenSSH_9.2\r\n"), 0, 2, 20 },
        PortHolder { "AnswersLikeAnHttpServer", Behaviour::readThenAnswer,
                     bytesOf ("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"), 0, 2, 20 },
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
