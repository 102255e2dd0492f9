#include "link/LinkState.h"

#include "support/EncodedMessage.h"
#include "support/FrameCarries.h"
#include "support/LoopbackListener.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

// One link's state driven by the test in place of the engine's threads: the test connects the
// socket, installs it, and sends, so each step of a connection's life happens exactly when it says.

namespace
{
    /** A connected, prepared socket to the loopback port, as the polling thread installs one. */
    int connectTo (int port)
    {
        auto handle = SocketCalls::noHandle;
        const auto start = SocketCalls::startConnect ("127.0.0.1", port, handle);

        if (start == SocketCalls::ConnectStart::failed)
            return SocketCalls::noHandle;

        if (start == SocketCalls::ConnectStart::inProgress)
        {
            std::vector<SocketCalls::Waited> waited { { handle, false, true } };

            if (! SocketCalls::waitForAny (waited, 5000) || ! SocketCalls::finishConnect (handle))
            {
                SocketCalls::close (handle);
                return SocketCalls::noHandle;
            }
        }

        SocketCalls::prepareConnected (handle);
        return handle;
    }

    /** Sends what waits as the sending thread does, and, while the socket takes no more, waits
        for it to be writable as the polling thread does.
    */
    bool sendAll (LinkState& link, double seconds = 60.0)
    {
        return waitUntil ([&] {
            // As the engine's threads do: the sending thread leaves a stalled link alone until the
            // polling thread has seen its socket writable again.
            if (! link.isStalled() && link.sendWhatWaits() == LinkState::Sent::everything)
                return ! link.hasWorkForSender();

            std::vector<SocketCalls::Waited> waited { { link.getHandle(), false, true } };
            SocketCalls::waitForAny (waited, 50);

            if (waited.front().writable)
                link.endStall();

            return false;
        }, seconds);
    }

    std::unique_ptr<LinkState> makeLink (int maxBlockSamples, int port)
    {
        return std::make_unique<LinkState> (48000, maxBlockSamples, port, [] (bool) {});
    }
}

//==============================================================================
TEST (LinkStateWrites, LargeFramesWrittenInPiecesToASlowReaderArriveWholeAndInOrder)
{
    // The reader takes 16 kB at a time with pauses, so each large frame leaves the socket in many
    // partial writes, each resumed where the last one stopped, header and body alike, after the
    // link has waited for the socket to be writable.
    LoopbackListener slowReader (LoopbackListener::Behaviour::recordFramesSlowly);
    constexpr int largest = 1 << 17;
    auto link = makeLink (largest, slowReader.getPort());

    const auto handle = connectTo (slowReader.getPort());
    ASSERT_NE (handle, SocketCalls::noHandle);
    link->install (handle);
    ASSERT_TRUE (link->isConnected());

    const std::vector<std::pair<int, int>> shapes { { 2, largest }, { 1, 1 }, { 2, 37500 }, { 2, largest / 2 } };

    for (size_t i = 0; i < shapes.size(); ++i)
        EXPECT_TRUE (link->push (makeNumberedBlock (shapes[i].first, shapes[i].second, (int) i), shapes[i].first));

    ASSERT_TRUE (sendAll (*link));
    ASSERT_TRUE (waitUntil ([&] { return slowReader.getNumFrames() == shapes.size(); }, 60.0))
        << slowReader.getNumFrames() << " frames";

    const auto frames = slowReader.getFrames();

    for (size_t i = 0; i < shapes.size(); ++i)
    {
        const auto block = makeNumberedBlock (shapes[i].first, shapes[i].second, (int) i);
        EXPECT_TRUE (frameCarries (frames[i], encodedMessage (block, 48000))) << "frame " << i;
    }
}

TEST (LinkStateWrites, FramesThatWrapAroundTheRingArriveWhole)
{
    // Frames of a size that does not divide the ring's storage: sooner or later one is cut where
    // the storage wraps, and leaves in two runs.
    LoopbackListener listener;
    auto link = makeLink (64, listener.getPort());
    link->install (connectTo (listener.getPort()));
    ASSERT_TRUE (link->isConnected());

    constexpr int numBlocks = 700;

    for (auto i = 0; i < numBlocks; ++i)
    {
        link->push (makeNumberedBlock (2, 1 + i % 61, i), 2);
        ASSERT_TRUE (sendAll (*link)) << "block " << i;
    }

    ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() == (size_t) numBlocks; }));
    const auto frames = listener.getFrames();

    for (auto i = 0; i < numBlocks; ++i)
        EXPECT_TRUE (frameCarries (frames[(size_t) i], encodedMessage (makeNumberedBlock (2, 1 + i % 61, i), 48000)))
            << "frame " << i;
}

TEST (LinkStateWrites, FramesMadeForAConnectionThatHasGoneNeverReachTheNextOne)
{
    // The sending thread may take frames written while the last connection was up only after the
    // next one came up; the restarted application must get nothing from before it came back.
    LoopbackListener first, second;
    auto link = makeLink (64, first.getPort());

    link->install (connectTo (first.getPort()));
    const auto firstId = link->getConnectionId();
    ASSERT_TRUE (LinkState::isUp (firstId));

    link->push (makeNumberedBlock (2, 16, 1), 2);
    ASSERT_TRUE (sendAll (*link));
    ASSERT_TRUE (waitUntil ([&] { return first.getNumFrames() == 1; }));

    // Written for the first connection, still waiting when it goes.
    link->push (makeNumberedBlock (2, 16, 2), 2);
    ASSERT_EQ (link->getNumQueued(), 1);
    link->loseConnection();
    EXPECT_FALSE (link->isConnected());

    // Nothing is written while no connection is up.
    EXPECT_FALSE (link->push (makeNumberedBlock (2, 16, 3), 2));
    EXPECT_EQ (link->getNumQueued(), 1);

    link->install (connectTo (second.getPort()));
    EXPECT_NE (link->getConnectionId(), firstId);
    link->push (makeNumberedBlock (2, 16, 4), 2);
    ASSERT_TRUE (sendAll (*link));

    ASSERT_TRUE (waitUntil ([&] { return second.getNumFrames() >= 1; }));
    EXPECT_TRUE (frameCarries (second.getFrames().front(), encodedMessage (makeNumberedBlock (2, 16, 4), 48000)))
        << "the second connection got the first one's frame";
    EXPECT_EQ (link->getNumQueued(), 0);
    EXPECT_EQ (first.getNumFrames(), 1u);
}

TEST (LinkStateWrites, AStalledLinkAsksForNoWakeUpAndKeepsItsFramesInOrder)
{
    LoopbackListener listener (LoopbackListener::Behaviour::stallThenRead);
    auto link = makeLink (8192, listener.getPort());
    link->install (connectTo (listener.getPort()));

    // Until the socket's buffers are full.
    auto pushed = 0;

    while (link->sendWhatWaits() == LinkState::Sent::everything && pushed < 10000)
        EXPECT_TRUE (link->push (makeNumberedBlock (2, 8192, pushed++), 2));

    ASSERT_TRUE (link->isStalled());
    EXPECT_FALSE (link->hasWorkForSender());
    EXPECT_FALSE (link->push (makeNumberedBlock (2, 8192, pushed++), 2)) << "a stalled link needs no wake-up";

    listener.resumeReading();
    ASSERT_TRUE (sendAll (*link));
    ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() == (size_t) pushed; }, 60.0))
        << listener.getNumFrames() << " of " << pushed;

    const auto frames = listener.getFrames();

    for (auto i = 0; i < pushed; ++i)
        EXPECT_TRUE (frameCarries (frames[(size_t) i], encodedMessage (makeNumberedBlock (2, 8192, i), 48000)))
            << "frame " << i;
}
