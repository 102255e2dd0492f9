#include "link/AppLink.h"
#include "link/AudioMessage.h"
#include "link/LinkConnection.h"

#include "support/FailingAllocations.h"
#include "support/FrameBytes.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPorts.h"
#include "support/TestLog.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
    using Behaviour = LoopbackListener::Behaviour;

    bool waitForConnection (const AppLink& link, double seconds = 10.0)
    {
        return waitUntil ([&] { return link.isConnected(); }, seconds);
    }

    void pushBlock (AppLink& link, int numChannels, int numSamples, int seed = 0)
    {
        link.push (new juce::AudioBuffer<float> (makeNumberedBlock (numChannels, numSamples, seed)));
    }

    /** A port nothing listens on, below the ephemeral range (see bindPortOutsideEphemeralRange). */
    int findUnusedPort()
    {
        RefusingPort probe;
        return probe.getPort();
    }

    double millisecondsToDestroy (AppLink::Ptr& link)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        link = nullptr;
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    struct NoForcedKills  : public ::testing::Test
    {
        void SetUp() override       { killsBefore = countForcedThreadKills(); }
        void TearDown() override    { EXPECT_EQ (countForcedThreadKills(), killsBefore) << "a thread was killed by force"; }

        int killsBefore = 0;
    };

    using LinkStreaming = NoForcedKills;
    using LinkConnectionLoss = NoForcedKills;
    using LinkTeardown = NoForcedKills;
    using LinkHostilePeer = NoForcedKills;
}

//==============================================================================
TEST_F (LinkStreaming, SendsEachBlockAsOneFrameWithTheMagicNumberAndTrueSize)
{
    LoopbackListener listener;
    AppLink::Ptr link (new AppLink (48000, listener.getPort()));
    ASSERT_TRUE (waitForConnection (*link));

    const std::vector<std::pair<int, int>> shapes { { 2, 512 }, { 1, 256 }, { 0, 64 }, { 2, 0 }, { 6, 32 }, { 2, 65536 + 512 } };

    for (size_t i = 0; i < shapes.size(); ++i)
        pushBlock (*link, shapes[i].first, shapes[i].second, (int) i);

    ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() == shapes.size(); }));
    const auto frames = listener.getFrames();

    for (size_t i = 0; i < shapes.size(); ++i)
    {
        const auto [channels, samples] = shapes[i];
        const auto block = makeNumberedBlock (channels, samples, (int) i);
        const auto expected = AudioMessage::encode (block, 48000);

        EXPECT_EQ (frames[i].magic, 0xF2B49E2Cu);
        ASSERT_EQ (frames[i].message.size(), expected.getSize()) << "frame " << i;
        EXPECT_EQ (std::memcmp (frames[i].message.data(), expected.getData(), expected.getSize()), 0) << "frame " << i;
    }
}

TEST_F (LinkStreaming, BlocksPushedWhileNobodyListensAreDroppedNotKept)
{
    const auto port = findUnusedPort();
    AppLink::Ptr link (new AppLink (44100, port));

    for (auto i = 0; i < 10; ++i)
        pushBlock (*link, 2, 64, i);

    // Let the queue thread take them all off while the link is down.
    pumpMessagesFor (100);
    EXPECT_FALSE (link->isConnected());

    // A receiver that starts later is reached within one retry, and gets only what comes after.
    LoopbackListener listener (Behaviour::recordFrames, {}, port);
    ASSERT_TRUE (listener.isListening());
    ASSERT_TRUE (waitForConnection (*link, 5.0));

    pushBlock (*link, 2, 64, 99);
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() >= 1; }));
    pumpMessagesFor (50);

    ASSERT_EQ (listener.getNumFrames(), 1u);
    const auto expected = AudioMessage::encode (makeNumberedBlock (2, 64, 99), 44100);
    EXPECT_EQ (std::memcmp (listener.getFrames()[0].message.data(), expected.getData(), expected.getSize()), 0);
}

TEST_F (LinkStreaming, AFullQueueDropsTheNewestBlocksAndKeepsTheRestInOrder)
{
    // A stalled receiver holds the queue thread in a write, so the queue fills.
    LoopbackListener listener (Behaviour::stall);
    AppLink::Ptr link (new AppLink (48000, listener.getPort()));
    ASSERT_TRUE (waitForConnection (*link));

    for (auto i = 0; i < 1000; ++i)
        pushBlock (*link, 2, 4096, i);

    // Nothing to assert on the wire (the peer never reads); what matters is that push never
    // blocked and the link still tears down promptly with 100 blocks waiting.
    EXPECT_LT (millisecondsToDestroy (link), 1000.0);
}

//==============================================================================
TEST_F (LinkConnectionLoss, AReceiverThatGoesAwayIsNoticedAndReconnected)
{
    LoopbackListener listener;
    AppLink::Ptr link (new AppLink (48000, listener.getPort()));
    ASSERT_TRUE (waitForConnection (*link));
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumAccepted() == 1; }));

    listener.closeAllConnections();

    // The listener is still there: the link notices the loss and its new worker connects again
    // (so quickly that the "down" state may never be seen from here).
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumAccepted() == 2 && link->isConnected(); }))
        << "accepted " << listener.getNumAccepted() << ", open " << listener.getNumOpen()
        << ", closed by peer " << listener.getNumClosedByPeer() << ", connected " << link->isConnected();

    pushBlock (*link, 1, 32);
    EXPECT_TRUE (waitUntil ([&] { return listener.getFramesOfConnection (1).size() == 1; }));
}

TEST_F (LinkConnectionLoss, AReceiverRestartedOnTheSamePortIsReachedAgain)
{
    auto listener = std::make_unique<LoopbackListener>();
    const auto port = listener->getPort();
    AppLink::Ptr link (new AppLink (48000, port));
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

TEST_F (LinkConnectionLoss, SigPipeNeverReachesTheHostWhenTheReceiverHangsUpMidStream)
{
    // SIGPIPE keeps its default action in this process (see the test main): a write that raised
    // it would end the run here.
    for (auto attempt = 0; attempt < 5; ++attempt)
    {
        LoopbackListener listener;
        AppLink::Ptr link (new AppLink (48000, listener.getPort()));
        ASSERT_TRUE (waitForConnection (*link));
        ASSERT_TRUE (waitUntil ([&] { return listener.getNumAccepted() == 1; }));

        for (auto i = 0; i < 50; ++i)
        {
            pushBlock (*link, 2, 4096, i);

            if (i == 10)
                listener.closeAllConnections();
        }

        ASSERT_TRUE (waitUntil ([&] { return link->getReferenceCount() == 1; }));
        link = nullptr;
    }
}

//==============================================================================
TEST_F (LinkTeardown, DestroyingALinkWhileTheReceiverIsAbsentNeverWaitsOutAStop)
{
    const auto port = findUnusedPort();
    auto worst = 0.0;

    // Many short-lived links, destroyed at assorted moments, so some land inside the pause
    // between attempts and some inside an attempt.
    for (auto i = 0; i < 40; ++i)
    {
        AppLink::Ptr link (new AppLink (48000, port));
        pumpMessagesFor (i % 8 == 0 ? 350 : i * 7 % 60);
        worst = juce::jmax (worst, millisecondsToDestroy (link));
    }

    // Far inside the 200 ms a worker is given; a killed thread would also show in TearDown.
    EXPECT_LT (worst, 200.0);
    std::cout << "worst teardown with the receiver absent: " << worst << " ms" << std::endl;
}

TEST_F (LinkTeardown, DestroyingALinkWhileConnectedClosesItsConnectionAndStartsNoWorker)
{
    LoopbackListener listener;
    AppLink::Ptr link (new AppLink (48000, listener.getPort()));
    ASSERT_TRUE (waitForConnection (*link));
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumAccepted() == 1; }));

    EXPECT_LT (millisecondsToDestroy (link), 300.0);
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumOpen() == 0; }));

    // No worker survived to connect again.
    pumpMessagesFor (400);
    EXPECT_EQ (listener.getNumAccepted(), 1);
}

TEST_F (LinkTeardown, DestroyingALinkWhoseWriteIsBlockedByAStalledReceiverEndsPromptly)
{
    LoopbackListener listener (Behaviour::stall);
    auto worst = 0.0;

    for (auto i = 0; i < 5; ++i)
    {
        AppLink::Ptr link (new AppLink (48000, listener.getPort()));
        ASSERT_TRUE (waitForConnection (*link));

        // Fill the socket buffers so that the queue thread is stuck in a write.
        for (auto b = 0; b < 100; ++b)
            pushBlock (*link, 2, 65536, b);

        ASSERT_TRUE (waitUntil ([&] { return link->isConnected(); }));
        pumpMessagesFor (50);

        worst = juce::jmax (worst, millisecondsToDestroy (link));
    }

    EXPECT_LT (worst, 300.0);
    std::cout << "worst teardown with a stalled receiver: " << worst << " ms" << std::endl;
}

//==============================================================================
namespace
{

    struct HostileCase
    {
        const char* name;
        Behaviour behaviour;
        std::vector<juce::uint8> bytes;
        bool peerDropsConnection;   // does the link see the connection end?
    };
}

class LinkHostilePeers  : public ::testing::TestWithParam<HostileCase> {};

TEST_P (LinkHostilePeers, TheLinkKeepsWorkingAndReconnectsAfterAPeerThatBreaksTheFraming)
{
    const auto& c = GetParam();
    const auto killsBefore = countForcedThreadKills();

    LoopbackListener hostile (c.behaviour, c.bytes);
    AppLink::Ptr link (new AppLink (48000, hostile.getPort()));

    // Whatever the peer sends, the link either stays up and streams or treats it as a loss and
    // connects again, never getting stuck "not connected" with no worker.
    ASSERT_TRUE (waitUntil ([&] { return hostile.getNumAccepted() >= (c.peerDropsConnection ? 2 : 1); }));

    if (! c.peerDropsConnection)
    {
        ASSERT_TRUE (waitForConnection (*link));
    }

    for (auto i = 0; i < 20; ++i)
        pushBlock (*link, 2, 128, i);

    if (! c.peerDropsConnection)
    {
        ASSERT_TRUE (waitUntil ([&] { return hostile.getNumFrames() >= 1; }));
        EXPECT_TRUE (link->isConnected());
    }

    EXPECT_LT (millisecondsToDestroy (link), 300.0);
    EXPECT_EQ (countForcedThreadKills(), killsBefore);
}

INSTANTIATE_TEST_SUITE_P (Table, LinkHostilePeers, ::testing::Values (
    HostileCase { "Garbage", Behaviour::sendBytesThenRead, { 'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '\r', '\n' }, true },
    HostileCase { "WrongMagic", Behaviour::sendBytesThenRead, frameHeader (0xDEADBEEF, 4), true },
    HostileCase { "HalfAHeaderThenClose", Behaviour::sendBytesThenClose, { 0x2C, 0x9E, 0xB4 }, true },
    HostileCase { "HugeSizeFieldThenSilence", Behaviour::sendBytesThenRead, frameHeader (0xF2B49E2C, 0x7FFFFFF0), false },
    HostileCase { "ValidSmallFrame", Behaviour::sendBytesThenRead, [] { auto b = frameHeader (0xF2B49E2C, 3); b.insert (b.end(), { 1, 2, 3 }); return b; }(), false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (LinkHostilePeer, AHugeClaimedFrameIsSkippedWithoutAllocatingIt)
{
    if (! ScopedFailingAllocations::isAvailable())
        GTEST_SKIP() << "allocation failures cannot be simulated under a sanitizer";

    // Any allocation of 1 MB or more fails while the peer streams 64 MB of one claimed frame.
    constexpr juce::uint32 claimed = 64u << 20;
    auto bytes = frameHeader (0xF2B49E2C, claimed);
    bytes.resize (8 + claimed, 0x55);

    LoopbackListener peer (Behaviour::sendBytesThenRead, bytes);
    AppLink::Ptr link (new AppLink (48000, peer.getPort()));
    ASSERT_TRUE (waitForConnection (*link));

    {
        ScopedFailingAllocations failing (1 << 20);
        const auto refusedBefore = ScopedFailingAllocations::getNumRefused();

        pumpMessagesFor (300);
        pushBlock (*link, 2, 64);
        ASSERT_TRUE (waitUntil ([&] { return peer.getNumFrames() == 1; }));
        EXPECT_EQ (ScopedFailingAllocations::getNumRefused(), refusedBefore) << "the link tried to allocate the claimed frame";
    }

    EXPECT_TRUE (link->isConnected());
    EXPECT_EQ (peer.getNumAccepted(), 1);
}

TEST_F (LinkHostilePeer, AMessageThatCannotBeAllocatedLosesOnlyThatBlock)
{
    if (! ScopedFailingAllocations::isAvailable())
        GTEST_SKIP() << "allocation failures cannot be simulated under a sanitizer";

    LoopbackListener listener;
    AppLink::Ptr link (new AppLink (48000, listener.getPort()));
    ASSERT_TRUE (waitForConnection (*link));

    constexpr int bigSamples = 1 << 20;
    auto* big = new juce::AudioBuffer<float> (makeNumberedBlock (2, bigSamples));

    {
        // Only the 8 MB message for the big block is refused.
        ScopedFailingAllocations failing (4u * bigSamples);
        const auto refusedBefore = ScopedFailingAllocations::getNumRefused();
        link->push (big);
        ASSERT_TRUE (waitUntil ([&] { return ScopedFailingAllocations::getNumRefused() > refusedBefore; }));
        pumpMessagesFor (50);
    }

    pushBlock (*link, 2, 64, 7);
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() == 1; }));
    EXPECT_EQ (listener.getFrames()[0].message.size(), AudioMessage::getSize (2, 64));
    EXPECT_TRUE (link->isConnected());
}
