#include "link/AppLink.h"
#include "link/EnginePoller.h"
#include "link/EngineSender.h"
#include "link/LinkEngine.h"

#include "support/LoopbackListener.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/TestSignals.h"
#include "support/ThreadList.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

// The process's one link engine: two threads for any number of links, started with the first link
// and ended with the last.

namespace
{
    using LinkEngineLifetime = StopsWithinTimeOuts;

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
