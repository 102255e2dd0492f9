#include "link/AppLink.h"
#include "link/WireFormat.h"
#include "link/EnginePoller.h"

#include "support/EncodedMessage.h"
#include "support/FrameCarries.h"
#include "support/FailingAllocations.h"
#include "support/FrameBytes.h"
#include "support/HostilePeers.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPorts.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace
{
    using Behaviour = LoopbackListener::Behaviour;

    bool waitForConnection (const AppLink& link, double seconds = 10.0)
    {
        return waitUntil ([&] { return link.isConnected(); }, seconds);
    }

    void pushBlock (AppLink& link, int numChannels, int numSamples, int firstPosition = 0)
    {
        link.push (makeNumberedBlock (numChannels, numSamples, firstPosition), numChannels);
    }

    /** What the links of these tests are built for unless a test needs longer blocks. */
    constexpr int defaultBlockSamples = 8192;

    /** Stalls a link in one frame for as long as a receiver stalls: more than the socket buffers on
        both sides take.
    */
    constexpr int writeHoldingSamples = 1 << 21;

    /** A port nothing listens on, below the ephemeral range (see bindPortOutsideEphemeralRange). */
    int findUnusedPort()
    {
        RefusingPort probe;
        return probe.getPort();
    }

    /** Teardown times are printed, not held to a tight figure: a stop that outlasts its time-out is
        logged and fails the test in TearDown, and the bench measures the times themselves.
        This bound only catches a teardown that hangs (the stop time-outs add up to far less). */
    constexpr double teardownHangBoundMs = 5000.0;

    double millisecondsToDestroy (AppLink::Ptr& link)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        link = nullptr;
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    using LinkStreaming = StopsWithinTimeOuts;
    using LinkConnectionLoss = StopsWithinTimeOuts;
}

//==============================================================================
TEST_F (LinkStreaming, SendsEachBlockAsOneFrameWithTheMagicNumberAndTrueSize)
{
    const std::vector<std::pair<int, int>> shapes { { 2, 512 }, { 1, 256 }, { 0, 64 },
                                                    { 2, 0 },   { 6, 32 },  { 2, 65536 + 512 } };

    LoopbackListener listener;
    AppLink::Ptr link (new AppLink (48000, 65536 + 512, listener.getPort()));
    ASSERT_TRUE (waitForConnection (*link));

    for (size_t i = 0; i < shapes.size(); ++i)
        pushBlock (*link, shapes[i].first, shapes[i].second, (int) i);

    ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() == shapes.size(); }));
    const auto frames = listener.getFrames();

    for (size_t i = 0; i < shapes.size(); ++i)
    {
        const auto [channels, samples] = shapes[i];
        const auto block = makeNumberedBlock (channels, samples, (int) i);
        const auto expected = encodedMessage (block, 48000);

        EXPECT_TRUE (frameCarries (frames[i], expected)) << "frame " << i;
    }
}

TEST_F (LinkStreaming, BlocksPushedWhileNobodyListensAreDroppedNotKept)
{
    const auto port = findUnusedPort();
    AppLink::Ptr link (new AppLink (44100, defaultBlockSamples, port));

    for (auto i = 0; i < 10; ++i)
        pushBlock (*link, 2, 64, i);

    // Nothing waits while the link is down: each block is dropped as it is pushed.
    ASSERT_TRUE (waitUntil ([&] { return link->getNumQueuedBlocks() == 0; }));
    EXPECT_FALSE (link->isConnected());

    // A receiver that starts later is reached within one retry, and gets only what comes after.
    LoopbackListener listener (Behaviour::recordFrames, {}, port);
    ASSERT_TRUE (listener.isListening());
    ASSERT_TRUE (waitForConnection (*link, 5.0));

    // Blocks leave in push order, so once the second of these has arrived, anything kept from
    // before would have arrived ahead of them.
    pushBlock (*link, 2, 64, 99);
    pushBlock (*link, 2, 64, 100);
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() >= 2; }));

    const auto frames = listener.getFrames();
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_TRUE (frameCarries (frames[0], encodedMessage (makeNumberedBlock (2, 64, 99), 44100)));
    EXPECT_TRUE (frameCarries (frames[1], encodedMessage (makeNumberedBlock (2, 64, 100), 44100)));
}

//==============================================================================
namespace
{
    /** Blocks pushed while a stalled receiver holds the link in one frame. */
    struct StallCase
    {
        const char* name;
        std::vector<std::pair<int, int>> shapes; // channels and samples, taken in turn
        int numPushed;
        int numArriving; // what the queue holds; the newest beyond it are dropped
    };

    std::ostream& operator<< (std::ostream& stream, const StallCase& c) { return stream << c.name; }

    const StallCase stallCases[] {
        // Far more than the queue holds: the newest are dropped, the first 100 kept in push order.
        { "AFullQueueDropsTheNewestBlocksAndKeepsTheRestInOrder", { { 2, 64 } }, 1000, 100 },

        // Blocks that pile up are gathered and written together, up to a batch size of a few
        // kilobytes; shapes on both sides of that size, empty ones and wide ones must still
        // arrive as one frame each, byte for byte, in push order.
        { "BlocksThatPileUpLeaveTogetherWholeAndInOrder",
          { { 2, 64 },
            { 2, 2040 },
            { 1, 4093 },
            { 2, 2048 },
            { 0, 16 },
            { 2, 0 },
            { 2, 4096 },
            { 6, 100 },
            { 1, 1 },
            { 2, 8192 } },
          90,
          90 },
    };
}

class LinkStalledReceiver : public StopsWithinTimeOutsOf<::testing::TestWithParam<StallCase>>
{};

TEST_P (LinkStalledReceiver, BlocksPushedMeanwhileArriveWholeAndInOrderOnceItReads)
{
    const auto& c = GetParam();
    const auto shapeOf = [&c] (int block) { return c.shapes[(size_t) block % c.shapes.size()]; };

    LoopbackListener listener (Behaviour::stallThenRead);
    AppLink::Ptr link (new AppLink (48000, writeHoldingSamples, listener.getPort()));
    ASSERT_TRUE (waitForConnection (*link));

    // A first block far larger than the socket buffers can hold stalls the link in its frame for
    // as long as the receiver stalls. Once its first bytes have arrived, it has left the ring,
    // and nothing else will until the receiver reads.
    pushBlock (*link, 2, writeHoldingSamples, 1);
    ASSERT_TRUE (waitUntil ([&] { return listener.getUnreadBytes() > 0; }));

    for (auto i = 0; i < c.numPushed; ++i)
        pushBlock (*link, shapeOf (i).first, shapeOf (i).second, i);

    listener.resumeReading();

    // The big block, then the blocks that found room, in the order they were pushed.
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() >= (size_t) c.numArriving + 1; }, 30.0))
        << listener.getNumFrames() << " frames";

    // Blocks leave in push order, so once a block pushed now has arrived, any block that should
    // have been dropped would have arrived ahead of it.
    const auto marker = encodedMessage (makeNumberedBlock (2, 64, -1), 48000);
    pushBlock (*link, 2, 64, -1);
    ASSERT_TRUE (waitUntil (
        [&] {
        const auto received = listener.getFrames();
        return received.size() > (size_t) c.numArriving + 1 && frameCarries (received.back(), marker);
    }, 30.0))
        << listener.getNumFrames() << " frames";

    auto frames = listener.getFrames();
    frames.pop_back();
    ASSERT_EQ (frames.size(), (size_t) c.numArriving + 1);
    EXPECT_EQ (frames[0].message.size(), AudioMessage::getSize (2, writeHoldingSamples));

    for (auto i = 0; i < c.numArriving; ++i)
    {
        const auto [channels, samples] = shapeOf (i);
        const auto expected = encodedMessage (makeNumberedBlock (channels, samples, i), 48000);
        EXPECT_TRUE (frameCarries (frames[(size_t) i + 1], expected)) << "frame " << i + 1 << " is not block " << i;
    }

    EXPECT_TRUE (link->isConnected());
}

INSTANTIATE_TEST_SUITE_P (Table, LinkStalledReceiver, ::testing::ValuesIn (stallCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (LinkConnectionLoss, AReceiverRestartedOnTheSamePortIsReachedAgain)
{
    auto listener = std::make_unique<LoopbackListener>();
    const auto port = listener->getPort();
    AppLink::Ptr link (new AppLink (48000, defaultBlockSamples, port));
    ASSERT_TRUE (waitForConnection (*link));

    for (auto restart = 0; restart < 3; ++restart)
    {
        listener.reset();
        ASSERT_TRUE (waitUntil ([&] { return ! link->isConnected(); })) << "restart " << restart;

        listener = std::make_unique<LoopbackListener> (Behaviour::recordFrames, std::vector<juce::uint8>(), port);
        ASSERT_TRUE (listener->isListening());
        ASSERT_TRUE (waitForConnection (*link)) << "restart " << restart;

        pushBlock (*link, 2, 16, restart);
        ASSERT_TRUE (waitUntil ([&] { return listener->getNumFrames() == 1; })) << "restart " << restart;
    }
}

//==============================================================================
namespace
{
    /** A receiver that stays but hangs up on the link, on an idle link or in the middle of a stream. */
    struct HangUpCase
    {
        const char* name;
        int attempts;
        int blocksPushed; // of 2 x 4096 samples, the receiver hanging up after the 11th; none: the link idles
    };

    std::ostream& operator<< (std::ostream& stream, const HangUpCase& c) { return stream << c.name; }

    const HangUpCase hangUpCases[] {
        { "AReceiverThatGoesAwayIsNoticedAndReconnected", 1, 0 },

        // SIGPIPE keeps its default action in this process (see the test main): a write that
        // raised it would end the run here.
        { "SigPipeNeverReachesTheHostWhenTheReceiverHangsUpMidStream", 5, 50 },
    };
}

class LinkReceiverHangsUp : public StopsWithinTimeOutsOf<::testing::TestWithParam<HangUpCase>>
{};

TEST_P (LinkReceiverHangsUp, TheLossIsNoticedAndTheLinkConnectsAgainAndStreams)
{
    const auto& c = GetParam();
    const auto hangsUpOnAnIdleLink = c.blocksPushed == 0;

    for (auto attempt = 0; attempt < c.attempts; ++attempt)
    {
        LoopbackListener listener;
        AppLink::Ptr link (new AppLink (48000, defaultBlockSamples, listener.getPort()));
        ASSERT_TRUE (waitForConnection (*link));
        ASSERT_TRUE (waitUntil ([&] { return listener.getNumAccepted() == 1; }));

        if (hangsUpOnAnIdleLink)
            listener.closeAllConnections();

        for (auto i = 0; i < c.blocksPushed; ++i)
        {
            pushBlock (*link, 2, 4096, i);

            if (i == 10)
                listener.closeAllConnections();
        }

        // The listener is still there: the link notices the loss (the writes after a hang-up fail
        // quietly) and its new worker connects again, so quickly that the "down" state may never
        // be seen from here.
        ASSERT_TRUE (waitUntil ([&] { return listener.getNumAccepted() >= 2 && link->isConnected(); }))
            << "attempt " << attempt << ": accepted " << listener.getNumAccepted() << ", open " << listener.getNumOpen()
            << ", closed by peer " << listener.getNumClosedByPeer() << ", connected " << link->isConnected();

        if (hangsUpOnAnIdleLink)
        {
            EXPECT_EQ (listener.getNumAccepted(), 2) << "one loss, one new connection";
        }

        // What is pushed now arrives on the new connection, after whatever was still queued.
        const auto newest = listener.getNumAccepted() - 1;
        pushBlock (*link, 1, 32);

        ASSERT_TRUE (waitUntil ([&] {
            const auto frames = listener.getFramesOfConnection (newest);
            return ! frames.empty() && frames.back().message.size() == AudioMessage::getSize (1, 32);
        })) << "attempt "
            << attempt;

        if (hangsUpOnAnIdleLink)
        {
            EXPECT_EQ (listener.getFramesOfConnection (newest).size(), 1u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, LinkReceiverHangsUp, ::testing::ValuesIn (hangUpCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
    /** A link destroyed in a given state, round after round: destroying it must never wait out a
        stop, whatever the receiver does. Teardown times are printed, not held to a tight figure
        (see teardownHangBoundMs).
    */
    struct TeardownCase
    {
        const char* name;
        std::optional<Behaviour> receiver; // none: nothing listens on the link's port
        int blockSamples;
        int rounds;

        /** Brings a round's link into the state it is destroyed in (asserting what it waits for). */
        std::function<void (AppLink&, LoopbackListener*, int round)> reachState;

        /** What must hold once the last link is gone; may be empty. */
        std::function<void (LoopbackListener&)> checkAfterwards;
    };

    std::ostream& operator<< (std::ostream& stream, const TeardownCase& c) { return stream << c.name; }

    std::vector<TeardownCase> teardownCases()
    {
        return {
            // Many short-lived links, destroyed at assorted moments, so some land inside the pause
            // between attempts and some inside an attempt.
            { "DestroyingALinkWhileTheReceiverIsAbsentNeverWaitsOutAStop",
              std::nullopt,
              defaultBlockSamples,
              40,
              // The time is the point: no event marks an attempt against a port nobody listens on.
              [] (AppLink&, LoopbackListener*, int round) { pumpMessagesFor (round % 8 == 0 ? 350 : round * 7 % 60); },
              {} },

            { "DestroyingALinkWhileConnectedClosesItsConnectionAndStartsNoWorker", Behaviour::recordFrames,
              defaultBlockSamples, 1,
              [] (AppLink& link, LoopbackListener* listener, int) {
            ASSERT_TRUE (waitForConnection (link));
            ASSERT_TRUE (waitUntil ([&] { return listener->getNumAccepted() == 1; }));
        },
              [] (LoopbackListener& listener) {
            ASSERT_TRUE (waitUntil ([&] { return listener.getNumOpen() == 0; }));

            EXPECT_TRUE (nothingHappensWithin (3 * EnginePoller::pauseBetweenAttemptsMs,
                                               [&] { return listener.getNumAccepted() != 1; },
                                               "a link whose engine kept trying would connect again after its "
                                               "pause between attempts; nothing marks that none does"));
        } },

            // A stalled receiver stalls the link, so its ring fills: pushing never waited on the
            // wire, and the 100 blocks still queued do not hold up teardown.
            { "DestroyingALinkWithAFullQueueAndAStalledReceiverEndsPromptly",
              Behaviour::stall,
              defaultBlockSamples,
              1,
              [] (AppLink& link, LoopbackListener*, int) {
            ASSERT_TRUE (waitForConnection (link));

            for (auto i = 0; i < 1000; ++i)
                pushBlock (link, 2, 4096, i);
        },
              {} },

            // Far more than the socket buffers hold: once the first bytes have arrived, the queue
            // thread is in the write that the stalled receiver holds up.
            { "DestroyingALinkWhoseWriteIsBlockedByAStalledReceiverEndsPromptly",
              Behaviour::stall,
              65536,
              5,
              [] (AppLink& link, LoopbackListener* listener, int) {
            ASSERT_TRUE (waitForConnection (link));

            for (auto b = 0; b < 100; ++b)
                pushBlock (link, 2, 65536, b);

            ASSERT_TRUE (waitUntil ([&] { return listener->getUnreadBytes() > 0; }));
        },
              {} },
        };
    }
}

class LinkTeardown : public StopsWithinTimeOutsOf<::testing::TestWithParam<TeardownCase>>
{};

TEST_P (LinkTeardown, EndsPromptly)
{
    const auto& c = GetParam();

    std::unique_ptr<LoopbackListener> listener;
    auto port = 0;

    if (c.receiver.has_value())
    {
        listener = std::make_unique<LoopbackListener> (*c.receiver);
        port = listener->getPort();
    }
    else
    {
        port = findUnusedPort();
    }

    auto worst = 0.0;

    for (auto round = 0; round < c.rounds; ++round)
    {
        AppLink::Ptr link (new AppLink (48000, c.blockSamples, port));
        c.reachState (*link, listener.get(), round);
        ASSERT_FALSE (HasFatalFailure()) << "round " << round;

        worst = juce::jmax (worst, millisecondsToDestroy (link));
    }

    // A worker that waited out its 200 ms stop would outlast it, an overrun that TearDown counts.
    EXPECT_LT (worst, teardownHangBoundMs);
    std::cout << c.rounds << " teardowns, the slowest " << worst << " ms" << std::endl;

    if (c.checkAfterwards)
        c.checkAfterwards (*listener);
}

INSTANTIATE_TEST_SUITE_P (Table, LinkTeardown, ::testing::ValuesIn (teardownCases()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
class LinkHostilePeers : public StopsWithinTimeOutsOf<::testing::TestWithParam<HostilePeer>>
{};

TEST_P (LinkHostilePeers, TheLinkKeepsStreamingOrReconnectsWhateverThePeerSends)
{
    const auto& c = GetParam();

    LoopbackListener hostile (c.behaviour, c.bytesToSend);
    AppLink::Ptr link (new AppLink (48000, defaultBlockSamples, hostile.getPort()));

    // Whatever the peer sends, the link either stays up and streams or treats it as a loss and
    // connects again, never getting stuck "not connected" with no worker.
    ASSERT_TRUE (waitUntil ([&] { return hostile.getNumAccepted() >= (c.linkDropsIt ? 2 : 1); }));

    if (! c.linkDropsIt)
    {
        ASSERT_TRUE (waitForConnection (*link));
    }

    for (auto i = 0; i < 20; ++i)
        pushBlock (*link, 2, 128, i);

    if (c.framesArrive)
    {
        ASSERT_TRUE (waitUntil ([&] { return hostile.getNumFrames() >= 1; }));
    }

    if (! c.linkDropsIt)
    {
        EXPECT_TRUE (link->isConnected());
    }

    EXPECT_LT (millisecondsToDestroy (link), teardownHangBoundMs);
}

INSTANTIATE_TEST_SUITE_P (Table, LinkHostilePeers, ::testing::ValuesIn (hostilePeers()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
    struct FloodCase
    {
        const char* name;
        std::vector<juce::uint8> (*makeBytes)(); // what the peer sends, as fast as the link reads
        size_t failAtOrAboveBytes;               // any allocation this large fails meanwhile
    };

    std::vector<juce::uint8> manyFrames (size_t numFrames, juce::uint32 messageBytes)
    {
        std::vector<juce::uint8> bytes;

        for (size_t i = 0; i < numFrames; ++i)
        {
            const auto header = frameHeader (0xF2B49E2C, messageBytes);
            bytes.insert (bytes.end(), header.begin(), header.end());
            bytes.resize (bytes.size() + messageBytes, (juce::uint8) i);
        }

        return bytes;
    }

    std::vector<juce::uint8> oneClaimedFrame (juce::uint32 claimed)
    {
        auto bytes = frameHeader (0xF2B49E2C, claimed);
        bytes.resize (8 + claimed, 0x55);
        return bytes;
    }

    const std::vector<FloodCase> floodCases {
        { "OneHugeClaimedFrame", [] { return oneClaimedFrame (64u << 20); }, 1 << 20 },
        { "SmallFramesAsFastAsItCan", [] { return manyFrames (32768, 1024); }, 1000 },
    };

    class LinkFloodingPeer : public StopsWithinTimeOuts, public ::testing::WithParamInterface<FloodCase>
    {};
}

TEST_P (LinkFloodingPeer, WhatThePeerSendsIsReadWithoutAllocating)
{
    if (! ScopedFailingAllocations::isAvailable())
        GTEST_SKIP() << "allocation failures cannot be simulated under a sanitizer";

    const auto& c = GetParam();
    const auto bytes = c.makeBytes();
    LoopbackListener peer (Behaviour::sendBytesThenRead, bytes);
    AppLink::Ptr link (new AppLink (48000, defaultBlockSamples, peer.getPort()));
    ASSERT_TRUE (waitForConnection (*link));

    {
        ScopedFailingAllocations failing (c.failAtOrAboveBytes);
        const auto refusedBefore = ScopedFailingAllocations::getNumRefused();

        // The peer's blocking send returns once the link has read all but what the socket
        // buffers hold; the message thread gets the chance to run anything posted to it.
        ASSERT_TRUE (waitUntil ([&] { return peer.getNumBytesSent() == bytes.size(); }, 30.0));
        pushBlock (*link, 2, 64);
        ASSERT_TRUE (waitUntil ([&] { return peer.getNumFrames() == 1; }));
        EXPECT_EQ (ScopedFailingAllocations::getNumRefused(), refusedBefore)
            << "the link allocated for what the peer sent";
    }

    EXPECT_TRUE (link->isConnected());
    EXPECT_EQ (peer.getNumAccepted(), 1);
}

INSTANTIATE_TEST_SUITE_P (Table, LinkFloodingPeer, ::testing::ValuesIn (floodCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
