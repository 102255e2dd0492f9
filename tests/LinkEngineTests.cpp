#include "link/AppLink.h"
#include "link/EnginePoller.h"
#include "link/EngineSender.h"
#include "link/LinkEngine.h"

#include "support/EncodedMessage.h"
#include "support/LoopbackListener.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/TestSignals.h"
#include "support/ThreadList.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

// The process's one link engine: two threads for any number of links, started with the first link
// and ended with the last.

namespace
{
    using LinkEngineLifetime = StopsWithinTimeOuts;
    using LinkEngineFeeders = StopsWithinTimeOuts;

    size_t numEngineThreads()
    {
        return findThreadsNamed (EngineSender::threadName).size() + findThreadsNamed (EnginePoller::threadName).size();
    }
}

TEST_F (LinkEngineLifetime, TwoThreadsServeEveryLinkAndEndWithTheLast)
{
    ASSERT_EQ (LinkEngine::getNumEngines(), 0) << "a link of another test is still alive";

    LoopbackListener listener (LoopbackListener::Behaviour::countFrames);
    std::vector<AppLink::Ptr> links;

    for (auto round = 0; round < 3; ++round)
    {
        for (auto i = 0; i < 16; ++i)
            links.emplace_back (new AppLink (48000, 64, listener.getPort()));

        ASSERT_TRUE (waitUntil ([&] {
            return std::all_of (links.begin(), links.end(), [] (const auto& link) { return link->isConnected(); });
        }));

        for (auto& link : links)
            link->push (makeNumberedBlock (2, 64), 2);

        ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() == (size_t) (16 * (round + 1)); }))
            << listener.getNumFrames() << " frames in round " << round;

        EXPECT_EQ (LinkEngine::getNumEngines(), 1);
        EXPECT_EQ (findThreadsNamed (EngineSender::threadName).size(), 1u);
        EXPECT_EQ (findThreadsNamed (EnginePoller::threadName).size(), 1u);

        // Every link goes; the next round's first link starts a new engine.
        links.clear();
        EXPECT_EQ (LinkEngine::getNumEngines(), 0);
        EXPECT_TRUE (waitUntil ([] { return numEngineThreads() == 0; }))
            << numEngineThreads() << " engine threads outlived the last link";
    }
}

TEST_F (LinkEngineLifetime, ALinkReplacedBeforeTheOldOneGoesKeepsTheEngine)
{
    // As in prepareToPlay: the new link is built before the old one is destroyed.
    LoopbackListener listener;
    AppLink::Ptr link (new AppLink (48000, 64, listener.getPort()));
    ASSERT_TRUE (waitUntil ([&] { return link->isConnected(); }));

    for (auto i = 0; i < 5; ++i)
    {
        AppLink::Ptr next (new AppLink (48000, 64, listener.getPort()));
        link = next;
        EXPECT_EQ (LinkEngine::getNumEngines(), 1);
        ASSERT_TRUE (waitUntil ([&] { return link->isConnected(); })) << "replacement " << i;
    }

    link->push (makeNumberedBlock (2, 64), 2);
    EXPECT_TRUE (waitUntil ([&] { return listener.getNumFrames() == 1; }));
    EXPECT_TRUE (waitUntil ([&] { return listener.getNumOpen() == 1; })) << "the replaced links' connections stay open";
}

TEST_F (LinkEngineFeeders, SeveralAudioThreadsFeedDifferentLinksAtOnce)
{
    // Hosts process tracks in parallel: each thread feeds links of its own, all of them sharing the
    // engine's one wake-up.
    constexpr int numThreads = 4, linksPerThread = 2, blocksPerLink = 300;
    LoopbackListener listener;
    std::vector<AppLink::Ptr> links;

    for (auto i = 0; i < numThreads * linksPerThread; ++i)
    {
        links.emplace_back (new AppLink (48000, 64, listener.getPort()));
        ASSERT_TRUE (waitUntil ([&] { return links.back()->isConnected() && listener.getNumAccepted() == i + 1; }));
    }

    std::vector<std::thread> feeders;

    for (auto t = 0; t < numThreads; ++t)
    {
        feeders.emplace_back ([&links, t] {
            for (auto b = 0; b < blocksPerLink; ++b)
            {
                for (auto l = 0; l < linksPerThread; ++l)
                    links[(size_t) (t * linksPerThread + l)]->push (makeNumberedBlock (2, 64, b), 2);

                // A period's worth of rest, so the ring never fills.
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
    }

    for (auto& feeder : feeders)
        feeder.join();

    // Each link's connection is the one accepted in its turn; every block arrives, in order.
    for (auto i = 0; i < numThreads * linksPerThread; ++i)
    {
        ASSERT_TRUE (waitUntil ([&] { return listener.getFramesOfConnection (i).size() == (size_t) blocksPerLink; }))
            << "link " << i << ": " << listener.getFramesOfConnection (i).size() << " frames";

        const auto frames = listener.getFramesOfConnection (i);

        for (auto b = 0; b < blocksPerLink; ++b)
        {
            const auto expected = encodedMessage (makeNumberedBlock (2, 64, b), 48000);
            const auto* bytes = static_cast<const std::uint8_t*> (expected.getData());
            ASSERT_EQ (frames[(size_t) b].message, std::vector<std::uint8_t> (bytes, bytes + expected.getSize()))
                << "link " << i << ", block " << b;
        }
    }
}
