#include "link/AppLink.h"

#include "support/EncodedMessage.h"
#include "support/LoopbackListener.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Hosts process tracks in parallel: several audio threads push at once, each to links of its own,
// and all of them wake the one engine that sends for every link. Every block pushed must still
// arrive whole and in order on its own link's connection.

namespace
{
    constexpr int numFeeders = 4;
    constexpr int linksPerFeeder = 2;
    constexpr int numLinks = numFeeders * linksPerFeeder;
    constexpr int numBlocks = 300;
    constexpr int blockSamples = 64;
    constexpr int sampleRate = 48000;

    int seedOf (int link, int block) { return link * 7919 + block; }

    using ParallelFeeders = StopsWithinTimeOuts;
}

TEST_F (ParallelFeeders, FourThreadsPushingToTheirOwnLinksAtOnceLoseNothingAndMixNothingUp)
{
    std::vector<std::unique_ptr<LoopbackListener>> listeners;
    std::vector<AppLink::Ptr> links;

    for (auto i = 0; i < numLinks; ++i)
    {
        listeners.push_back (std::make_unique<LoopbackListener>());
        links.push_back (new AppLink (sampleRate, blockSamples, listeners.back()->getPort()));
    }

    ASSERT_TRUE (waitUntil ([&] {
        return std::all_of (links.begin(), links.end(), [] (const auto& link) { return link->isConnected(); });
    }));

    // Each feeder waits for its own blocks to arrive before it pushes the next, as a host's period
    // would pass, so that no ring ever holds more than a few: every loss would be the engine's.
    std::atomic<int> feedersDone { 0 }, feedersThatTimedOut { 0 };
    std::vector<std::thread> feeders;

    for (auto f = 0; f < numFeeders; ++f)
    {
        feeders.emplace_back ([&, f] {
            for (auto block = 0; block < numBlocks; ++block)
            {
                for (auto l = f * linksPerFeeder; l < (f + 1) * linksPerFeeder; ++l)
                    links[(size_t) l]->push (makeNumberedBlock (2, blockSamples, seedOf (l, block)), 2);

                for (auto l = f * linksPerFeeder; l < (f + 1) * linksPerFeeder; ++l)
                    if (! listeners[(size_t) l]->waitForFrames ((size_t) block + 1, 20000))
                    {
                        ++feedersThatTimedOut;
                        ++feedersDone;
                        return;
                    }
            }

            ++feedersDone;
        });
    }

    // The message thread meanwhile delivers whatever the links post to it.
    const auto finished = waitUntil ([&] { return feedersDone == numFeeders; }, 120.0);

    for (auto& feeder : feeders)
        feeder.join();

    ASSERT_TRUE (finished);
    ASSERT_EQ (feedersThatTimedOut.load(), 0) << "a feeder's blocks did not arrive";

    for (auto l = 0; l < numLinks; ++l)
    {
        const auto frames = listeners[(size_t) l]->getFrames();
        ASSERT_EQ (frames.size(), (size_t) numBlocks) << "link " << l;

        for (auto block = 0; block < numBlocks; ++block)
        {
            const auto expected = encodedMessage (makeNumberedBlock (2, blockSamples, seedOf (l, block)), sampleRate);
            const auto* bytes = static_cast<const juce::uint8*> (expected.getData());
            const auto& message = frames[(size_t) block].message;

            ASSERT_TRUE (message.size() == expected.getSize() && std::equal (message.begin(), message.end(), bytes))
                << "link " << l << ": frame " << block << " is not block " << block;
        }

        EXPECT_EQ (listeners[(size_t) l]->getNumAccepted(), 1) << "link " << l;
    }
}
