#include "link/AppLink.h"

#include "support/EncodedMessage.h"
#include "support/HostilePeers.h"
#include "support/LoopbackListener.h"
#include "support/OpenSockets.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

// Eight links in one process, as eight instances in one DAW session: one of them meets a desktop
// application that misbehaves (stops reading, sends garbage, hangs up mid-frame...), the seven
// others stream to applications that read everything. The misbehaving one must cost the others
// nothing: every block pushed to them arrives whole, in order and in time, on the connection they
// made first; and the misbehaving link can still be removed promptly, closing its socket.

namespace
{
    using Behaviour = LoopbackListener::Behaviour;

    constexpr int numLinks = 8;
    constexpr int misbehavingIndex = 3; // among the others, so links built before and after it both count
    constexpr int sampleRate = 48000;

    /** The well-behaved links' blocks, short as at a low buffer size. */
    constexpr int blockSamples = 64;

    /** The misbehaving link's blocks: long enough that a peer which stops reading has its socket
        buffers full within a few hundred rounds.
    */
    constexpr int misbehavingBlockSamples = 4096;

    /** Rounds pushed to every link before the misbehaving one is removed, and after. */
    constexpr int numRounds = 60, numRoundsAfterRemoval = 20;

    /** A round's frames reach the well-behaved listeners well within this, however slow the
        machine; a link held up behind a stalled socket would never deliver them.
    */
    constexpr double roundDeadlineSeconds = 20.0;

    /** Only catches a removal that hangs: the link's stop time-outs add up to far less, and a stop
        that outlasts its own fails the test in TearDown.
    */
    constexpr double removalHangBoundMs = 5000.0;

    constexpr int queueCapacity = 100;

    struct IsolationCase
    {
        HostilePeer peer;
        int hangUpAfterRound; // the peer closes its connections after this round; -1: never
    };

    std::ostream& operator<< (std::ostream& stream, const IsolationCase& c) { return stream << c.peer.name; }

    std::vector<IsolationCase> isolationCases()
    {
        std::vector<IsolationCase> cases;

        for (const auto& peer : hostilePeers())
            cases.push_back ({ peer, -1 });

        // An application that reads everything until it hangs up while the link streams to it; the
        // link connects again.
        cases.push_back ({ { "HangsUpMidStream", Behaviour::recordFrames, {}, false, true }, 10 });
        return cases;
    }

    int seedOf (int link, int round) { return link * 10007 + round; }

    /** Whether the frames are exactly the blocks pushed to the link, each whole, in push order. */
    ::testing::AssertionResult carryTheBlocksPushed (const std::vector<LoopbackListener::Frame>& frames, int link,
                                                     int numPushed)
    {
        if (frames.size() != (size_t) numPushed)
            return ::testing::AssertionFailure() << frames.size() << " frames where " << numPushed << " were pushed";

        for (auto round = 0; round < numPushed; ++round)
        {
            const auto& frame = frames[(size_t) round];
            const auto expected =
                encodedMessage (makeNumberedBlock (2, blockSamples, seedOf (link, round)), sampleRate);
            const auto* bytes = static_cast<const juce::uint8*> (expected.getData());

            if (frame.magic != LoopbackListener::frameMagic || frame.message.size() != expected.getSize()
                || ! std::equal (frame.message.begin(), frame.message.end(), bytes))
                return ::testing::AssertionFailure() << "frame " << round << " is not the block pushed in that round";
        }

        return ::testing::AssertionSuccess();
    }

    /** Eight links, each to a listener of its own: the misbehaving peer and seven that record. */
    class EightLinks
    {
    public:
        explicit EightLinks (const IsolationCase& c) : misbehaving (c.peer.behaviour, c.peer.bytesToSend)
        {
            for (auto i = 0; i < numLinks; ++i)
            {
                listeners.push_back (i == misbehavingIndex ? nullptr : std::make_unique<LoopbackListener>());
                const auto port = i == misbehavingIndex ? misbehaving.getPort() : listeners.back()->getPort();
                const auto maxBlock = i == misbehavingIndex ? misbehavingBlockSamples : blockSamples;
                links.push_back (new AppLink (sampleRate, maxBlock, port));
            }
        }

        bool waitForWellBehavedConnections()
        {
            return waitUntil ([this] {
                for (auto i = 0; i < numLinks; ++i)
                    if (i != misbehavingIndex && ! links[(size_t) i]->isConnected())
                        return false;

                return true;
            });
        }

        /** One block to each link, as one period of the host's. */
        void pushRound()
        {
            for (auto i = 0; i < numLinks; ++i)
            {
                if (links[(size_t) i] == nullptr)
                    continue;

                const auto samples = i == misbehavingIndex ? misbehavingBlockSamples : blockSamples;
                links[(size_t) i]->push (makeNumberedBlock (2, samples, seedOf (i, numRoundsPushed)), 2);
            }

            ++numRoundsPushed;
        }

        /** Waits until every well-behaved listener has every frame pushed so far. */
        bool waitForWellBehavedFrames()
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto arrived = waitUntil ([this] {
                for (auto i = 0; i < numLinks; ++i)
                    if (i != misbehavingIndex && listeners[(size_t) i]->getNumFrames() < (size_t) numRoundsPushed)
                        return false;

                return true;
            }, roundDeadlineSeconds, 1);

            slowestRoundMs = std::max (slowestRoundMs, juce::Time::getMillisecondCounterHiRes() - start);
            return arrived;
        }

        /** Drops the misbehaving link; returns how long that took. */
        double removeMisbehavingLink()
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            links[(size_t) misbehavingIndex] = nullptr;
            return juce::Time::getMillisecondCounterHiRes() - start;
        }

        /** The well-behaved links kept their first connection and lost none of what was pushed. */
        void expectEveryWellBehavedLinkGotEverything() const
        {
            for (auto i = 0; i < numLinks; ++i)
            {
                if (i == misbehavingIndex)
                    continue;

                const auto& listener = *listeners[(size_t) i];
                EXPECT_TRUE (carryTheBlocksPushed (listener.getFrames(), i, numRoundsPushed)) << "link " << i;
                EXPECT_EQ (listener.getNumAccepted(), 1) << "link " << i << " lost its connection";
                EXPECT_EQ (listener.getNumBrokenStreams(), 0) << "link " << i;
                EXPECT_TRUE (links[(size_t) i]->isConnected()) << "link " << i;
            }
        }

        AppLink& misbehavingLink() { return *links[(size_t) misbehavingIndex]; }

        LoopbackListener misbehaving;
        double slowestRoundMs = 0.0;

    private:
        std::vector<std::unique_ptr<LoopbackListener>> listeners;
        std::vector<AppLink::Ptr> links;
        int numRoundsPushed = 0;
    };

    class LinkIsolation : public StopsWithinTimeOutsOf<::testing::TestWithParam<IsolationCase>>
    {};
}

//==============================================================================
TEST_P (LinkIsolation, OneMisbehavingPeerCostsTheSevenOtherLinksNothingAndItsLinkIsRemovedPromptly)
{
    const auto& c = GetParam();
    const auto stalls = c.peer.behaviour == Behaviour::stall;

    EightLinks links (c);
    ASSERT_TRUE (links.misbehaving.isListening());
    ASSERT_TRUE (links.waitForWellBehavedConnections());
    ASSERT_TRUE (waitUntil ([&] { return links.misbehaving.getNumAccepted() >= (c.peer.linkDropsIt ? 2 : 1); }));

    // A stalling peer: its link's socket buffers fill, then its queue, while the others stream on.
    const auto roundsBefore = juce::Time::getMillisecondCounterHiRes();
    auto round = 0;

    for (; round < numRounds || (stalls && links.misbehavingLink().getNumQueuedBlocks() < queueCapacity); ++round)
    {
        links.pushRound();

        if (round == c.hangUpAfterRound)
            links.misbehaving.closeAllConnections();

        ASSERT_TRUE (links.waitForWellBehavedFrames()) << "round " << round;
        ASSERT_LT (juce::Time::getMillisecondCounterHiRes() - roundsBefore, 120000.0)
            << "the misbehaving link's queue never filled: " << links.misbehavingLink().getNumQueuedBlocks();
    }

    if (stalls)
    {
        // A full queue takes no more: what else is pushed to the stalled link is dropped.
        for (auto more = 0; more < 20; ++more, ++round)
        {
            links.pushRound();
            ASSERT_TRUE (links.waitForWellBehavedFrames()) << "round " << round;
        }

        EXPECT_EQ (links.misbehavingLink().getNumQueuedBlocks(), queueCapacity);
        EXPECT_GT (links.misbehaving.getUnreadBytes(), 0u);
    }

    if (c.peer.framesArrive)
    {
        EXPECT_TRUE (waitUntil ([&] { return links.misbehaving.getNumFrames() >= 1; }));
    }

    if (c.hangUpAfterRound >= 0)
    {
        EXPECT_TRUE (waitUntil ([&] {
            return links.misbehaving.getNumAccepted() >= 2 && links.misbehavingLink().isConnected();
        })) << "the link that was hung up on never connected again";
    }

    if (! c.peer.linkDropsIt)
    {
        ASSERT_GE (findSocketConnectedTo (links.misbehaving.getPort()), 0)
            << "the link holds no connection to its peer";
    }

    const auto removalMs = links.removeMisbehavingLink();
    EXPECT_LT (removalMs, removalHangBoundMs);

    // The link's socket is closed, whatever state it was in. A peer that reads sees the hang-up;
    // one that stalls cannot: the kernel sends the close only after the bytes still waiting to go.
    EXPECT_TRUE (waitUntil ([&] { return findSocketConnectedTo (links.misbehaving.getPort()) < 0; }))
        << "the removed link's socket is still open";

    if (! stalls)
    {
        EXPECT_TRUE (waitUntil ([&] { return links.misbehaving.getNumOpen() == 0; }))
            << links.misbehaving.getNumOpen() << " connections of the removed link still open at its peer";
    }

    for (auto more = 0; more < numRoundsAfterRemoval; ++more, ++round)
    {
        links.pushRound();
        ASSERT_TRUE (links.waitForWellBehavedFrames()) << "round " << round << ", after the removal";
    }

    links.expectEveryWellBehavedLinkGotEverything();

    std::cout << round << " rounds; the slowest reached the seven listeners in " << links.slowestRoundMs
              << " ms; removing the misbehaving link took " << removalMs << " ms" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Table, LinkIsolation, ::testing::ValuesIn (isolationCases()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.peer.name); });
