/*
 * Compares the process's thread count at three points: before any link exists, while 64 links
 * stream to one loopback listener, and after the links are released.
 */
#include "link/AppLink.h"

#include "support/LoopbackListener.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/TestSignals.h"
#include "support/ThreadList.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <vector>

// A DAW session with dozens of instances: the links share the threads that send, read and
// connect, so their number does not grow with the instances.

namespace
{
    constexpr int numLinks = 64;
    constexpr int maxThreadsAdded = 8;

    using ManyLinksThreads = StopsWithinTimeOuts;

    int countThreads() { return (int) listThreads().size(); }
}

TEST_F (ManyLinksThreads, SixtyFourStreamingLinksAddAtMostEightThreadsAndLeaveNoneBehind)
{
    LoopbackListener listener (LoopbackListener::Behaviour::countFrames);
    // Taken once the listener exists, so that threads it has already started are not counted
    // against the links.
    const auto before = countThreads();
    const auto block = makeNumberedBlock (2, 64);

    std::vector<AppLink::Ptr> links;

    for (auto i = 0; i < numLinks; ++i)
        links.push_back (new AppLink (48000, 64, listener.getPort()));

    ASSERT_TRUE (waitUntil ([&] {
        for (auto& link : links)
            if (! link->isConnected())
                return false;

        return true;
    }, 30.0));

    for (auto round = 1; round <= 10; ++round)
    {
        for (auto& link : links)
            link->push (block, 2);

        // The frame count runs on across rounds, so round 3 waits for exactly 3 * 64 = 192. A lost
        // frame or an extra one both end in the time-out, and no link is given a new block before
        // the last round has arrived.
        ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() == (size_t) (round * numLinks); }, 30.0))
            << listener.getNumFrames() << " frames in round " << round;
    }

    const auto whileStreaming = countThreads();
    std::cout << numLinks << " streaming links added " << whileStreaming - before << " threads" << std::endl;
    EXPECT_LE (whileStreaming - before, maxThreadsAdded);

    links.clear();
    // Polled, as threads may still be ending after the links are released.
    EXPECT_TRUE (waitUntil ([&] { return countThreads() == before; }, 20.0))
        << countThreads() - before << " threads left once every link had gone";
}
