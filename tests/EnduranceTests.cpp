// Endurance and fault runs of the link, driven through the processor as a host drives it. Built only
// into the EnduranceTests program (tests/Tests.cmake), which defines
// TAMBRELLO_ENDURANCE_PROGRAM; anywhere else this file compiles to nothing.
//
// The runs are short by default, for the test command. scripts/endurance.sh runs the full sizes
// through the environment: TAMBRELLO_ENDURANCE_BLOCKS, TAMBRELLO_ENDURANCE_RESTARTS and
// TAMBRELLO_ENDURANCE_HOSTILE_ROUNDS. The tests assert behaviour only (nothing lost, a reconnect
// after every restart, resources back to where they started); the times they print are figures.
#if TAMBRELLO_ENDURANCE_PROGRAM

#include "support/LoopbackListener.h"
#include "support/ProcessStats.h"
#include "plugin/PluginProcessor.h"

#include "support/LinkPortForProcessors.h"
#include "support/HostilePeers.h"
#include "support/LoopbackListener.h"
#include "support/StopsWithinTimeOuts.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers keep freed memory in quarantine, so the resident size says nothing about leaks
    // there; their own leak check does.
    constexpr bool residentSizeIsMeaningful = false;
#else
    constexpr bool residentSizeIsMeaningful = true;
#endif

    // Growth of the resident size between a warmed-up state and the end of a run that still counts
    // as flat: allocator caches and thread arenas move by a few megabytes, a leak of one block per
    // push would show as hundreds.
    constexpr juce::int64 flatResidentKilobytes = 16 * 1024;

    constexpr double sampleRate = 48000.0;

    juce::int64 runSize (const char* environmentVariable, juce::int64 shortRun)
    {
        const auto requested = juce::SystemStats::getEnvironmentVariable (environmentVariable, {}).getLargeIntValue();
        return requested > 0 ? requested : shortRun;
    }

    struct ResourceCounts
    {
        int threads = 0, descriptors = 0;
        juce::int64 residentKilobytes = 0;

        static ResourceCounts now()
        {
            return { ProcessStats::countThreads(), ProcessStats::countOpenDescriptors(),
                     ProcessStats::readStatusKilobytes ("VmRSS") };
        }
    };

    /** Threads and descriptors end asynchronously (readers notice closes, callbacks retire
        workers), so the check waits for them to come back, with a generous deadline.
    */
    void expectBackTo (const ResourceCounts& start)
    {
        waitUntil ([&] {
            const auto n = ResourceCounts::now();
            return n.threads == start.threads && n.descriptors == start.descriptors;
        }, 10.0);

        const auto end = ResourceCounts::now();
        EXPECT_EQ (end.threads, start.threads) << "threads left behind";
        EXPECT_EQ (end.descriptors, start.descriptors) << "descriptors left behind";
    }

    void expectResidentSizeFlat (juce::int64 warmKilobytes, juce::int64 endKilobytes)
    {
        std::cout << "resident size after warm-up " << warmKilobytes / 1024 << " MB, at the end " << endKilobytes / 1024
                  << " MB" << (residentSizeIsMeaningful ? "" : " (not checked under a sanitizer)") << std::endl;

        if (residentSizeIsMeaningful)
        {
            EXPECT_LT (endKilobytes - warmKilobytes, flatResidentKilobytes) << "memory grew during the run";
        }
    }

    /** A block that carries its number in the first sample of each channel. */
    void numberBlock (juce::AudioBuffer<float>& block, juce::int64 number)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.setSample (c, 0, (float) number);
    }

    juce::int64 numberOfMessage (const juce::uint8* message, size_t size)
    {
        if (size < 14 + sizeof (float))
            return -1;

        float first;
        std::memcpy (&first, message + 14, sizeof (first));
        return (juce::int64) first;
    }

    double millisecondsSince (double startMs) { return juce::Time::getMillisecondCounterHiRes() - startMs; }

    using Endurance = StopsWithinTimeOuts;
}

//==============================================================================
TEST_F (Endurance, EveryBlockPushedWhileConnectedArrivesOnceAndInOrder)
{
    const auto numBlocks = runSize ("TAMBRELLO_ENDURANCE_BLOCKS", 200000);
    ASSERT_LT (numBlocks, (juce::int64) 1 << 24) << "block numbers travel as exact floats";

    // Below the queue's 100, so the queue never has to refuse a block: every loss would be the link's.
    constexpr juce::int64 maxBlocksInFlight = 90;

    const auto start = ResourceCounts::now();
    juce::int64 warmKilobytes = 0, endKilobytes = 0;
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    {
        std::atomic<juce::int64> expected { 0 }, outOfOrder { 0 };

        LoopbackListener receiver (LoopbackListener::Behaviour::countFrames, 0,
                                   [&] (int, const juce::uint8* message, size_t size) {
            const auto number = numberOfMessage (message, size);

            if (number != expected.load())
                ++outOfOrder;

            expected = number + 1;
        });

        ScopedLinkPort linkPort (receiver.getPort());
        TambrelloPluginAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 64);
        ASSERT_TRUE (waitUntil ([&] { return processor.appLink->isConnected() && receiver.getNumAccepted() == 1; }));

        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;

        for (juce::int64 i = 0; i < numBlocks; ++i)
        {
            if (i - receiver.getNumFrames() >= maxBlocksInFlight)
            {
                ASSERT_TRUE (receiver.waitForFrames (i - maxBlocksInFlight + 1, 10000)) << "stuck at block " << i;
            }

            numberBlock (block, i);
            processor.processBlock (block, midi);

            if (i == numBlocks / 10)
                warmKilobytes = ProcessStats::readStatusKilobytes ("VmRSS");
        }

        ASSERT_TRUE (receiver.waitForFrames (numBlocks, 30000));
        endKilobytes = ProcessStats::readStatusKilobytes ("VmRSS");

        EXPECT_EQ (receiver.getNumFrames(), numBlocks) << "blocks lost while connected";
        EXPECT_EQ (outOfOrder.load(), 0) << "frames out of order";
        EXPECT_EQ (receiver.getNumAccepted(), 1) << "the link reconnected during the run";
        EXPECT_EQ (receiver.getNumBrokenStreams(), 0);
        EXPECT_TRUE (processor.appLink->isConnected());

        processor.releaseResources();
    }

    std::cout << numBlocks << " blocks of 2 x 64 samples in " << millisecondsSince (startMs) / 1000.0 << " s"
              << std::endl;
    expectResidentSizeFlat (warmKilobytes, endKilobytes);
    expectBackTo (start);
}

//==============================================================================
TEST_F (Endurance, TheLinkReconnectsAfterEveryReceiverRestartWhileStreaming)
{
    const auto numRestarts = (int) runSize ("TAMBRELLO_ENDURANCE_RESTARTS", 10);
    const auto start = ResourceCounts::now();
    std::vector<double> reconnectMs;
    juce::int64 warmKilobytes = 0;

    {
        auto receiver = std::make_unique<LoopbackListener> (LoopbackListener::Behaviour::countFrames);
        const auto port = receiver->getPort();

        ScopedLinkPort linkPort (port);
        TambrelloPluginAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 64);
        ASSERT_TRUE (waitUntil ([&] { return processor.appLink->isConnected(); }));

        // The host's audio thread keeps streaming through every restart, one block per period.
        std::atomic<bool> streaming { true };
        std::thread audioThread ([&] {
            juce::AudioBuffer<float> block (2, 64);
            block.clear();
            juce::MidiBuffer midi;

            while (streaming.load())
            {
                processor.processBlock (block, midi);
                std::this_thread::sleep_for (std::chrono::microseconds (1333));
            }
        });

        juce::Random random (5);

        for (int restart = 0; restart < numRestarts; ++restart)
        {
            ASSERT_TRUE (waitUntil ([&] { return receiver->getNumFrames() > 0; })) << "restart " << restart;

            // Killed: the listener and the connection close at once.
            receiver.reset();
            ASSERT_TRUE (waitUntil ([&] { return ! processor.appLink->isConnected(); })) << "restart " << restart;

            // Down for a while; the blocks of that time are dropped.
            pumpMessagesFor (random.nextInt (100));

            receiver = std::make_unique<LoopbackListener> (LoopbackListener::Behaviour::countFrames, port, nullptr);
            ASSERT_TRUE (receiver->isListening()) << "port " << port << " could not be bound again";
            const auto restartedMs = juce::Time::getMillisecondCounterHiRes();

            ASSERT_TRUE (waitUntil ([&] { return receiver->getNumFrames() > 0; }))
                << "no reconnect after restart " << restart;
            reconnectMs.push_back (millisecondsSince (restartedMs));
            EXPECT_EQ (receiver->getNumAccepted(), 1) << "restart " << restart;

            if (restart == 0)
                warmKilobytes = ProcessStats::readStatusKilobytes ("VmRSS");
        }

        streaming = false;
        audioThread.join();
        processor.releaseResources();
    }

    ASSERT_EQ ((int) reconnectMs.size(), numRestarts);
    std::sort (reconnectMs.begin(), reconnectMs.end());
    std::cout << numRestarts << " receiver restarts, each reconnected; time from restart to the first frame: median "
              << reconnectMs[reconnectMs.size() / 2] << " ms, worst " << reconnectMs.back() << " ms" << std::endl;

    expectResidentSizeFlat (warmKilobytes, ProcessStats::readStatusKilobytes ("VmRSS"));
    expectBackTo (start);
}

//==============================================================================
namespace
{
    using Behaviour = LoopbackListener::Behaviour;

    class HostileReceivers : public StopsWithinTimeOutsOf<::testing::TestWithParam<HostilePeer>>
    {};
}

TEST_P (HostileReceivers, RoundAfterRoundLeaveMemoryThreadsAndDescriptorsFlat)
{
    const auto& c = GetParam();
    const auto numRounds = (int) runSize ("TAMBRELLO_ENDURANCE_HOSTILE_ROUNDS", 10);
    const auto start = ResourceCounts::now();
    juce::int64 warmKilobytes = 0;

    // Blocks large enough to fill a stalled peer's socket buffers within the round.
    const auto blockSize = c.behaviour == Behaviour::stall ? 16384 : 64;

    for (int round = 0; round < numRounds; ++round)
    {
        LoopbackListener peer (c.behaviour, c.bytesToSend);
        ScopedLinkPort linkPort (peer.getPort());

        TambrelloPluginAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);

        ASSERT_TRUE (waitUntil ([&] { return peer.getNumAccepted() >= (c.linkDropsIt ? 2 : 1); })) << "round " << round;

        // The peer may accept before the link has installed its socket; blocks taken off the queue
        // before that are dropped, as they are while disconnected.
        if (! c.linkDropsIt)
        {
            ASSERT_TRUE (waitUntil ([&] { return processor.appLink->isConnected(); })) << "round " << round;
        }

        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        juce::MidiBuffer midi;

        for (int i = 0; i < 120; ++i)
            processor.processBlock (block, midi);

        if (c.framesArrive)
        {
            ASSERT_TRUE (waitUntil ([&] { return peer.getNumFrames() >= 1; })) << "round " << round;
        }

        // Before the link goes, every block of the round has left the queue, sent or dropped; with
        // a peer that stalls, the link waits for its socket to take more instead.
        ASSERT_TRUE (waitUntil ([&] {
            return c.behaviour == Behaviour::stall ? peer.getUnreadBytes() > 0
                                                   : processor.appLink->getNumQueuedBlocks() == 0;
        })) << "round "
            << round;
        processor.releaseResources();

        if (round == 0)
            warmKilobytes = ProcessStats::readStatusKilobytes ("VmRSS");
    }

    expectResidentSizeFlat (warmKilobytes, ProcessStats::readStatusKilobytes ("VmRSS"));
    expectBackTo (start);
}

INSTANTIATE_TEST_SUITE_P (Table, HostileReceivers, ::testing::ValuesIn (hostilePeers()),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

#endif
