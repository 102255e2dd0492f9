#include "plugin/PluginProcessor.h"

#include "support/CallCounting.h"
#include "support/LinkPortForProcessors.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPorts.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// What processBlock asks of the C library on the audio thread: no heap call at all, the queue's
// lock once per block, no condition-variable wake-up, and at most one system call (the wake-up of
// a sleeping queue thread), in each situation a link meets: nobody listening, a reader that keeps
// up, and a reader that stalls until the queue is full.

namespace
{
    using Behaviour = LoopbackListener::Behaviour;

    enum class Situation { released, nobodyListens, streaming, stalledQueueFull };

    struct CallsCase
    {
        Situation situation;
        int blockSize;
    };

    std::string describe (const ::testing::TestParamInfo<CallsCase>& info)
    {
        static const char* const names[] = { "Released", "NobodyListens", "Streaming", "StalledQueueFull" };
        return std::string (names[(int) info.param.situation]) + "_" + std::to_string (info.param.blockSize);
    }

    std::vector<CallsCase> allCallsCases()
    {
        std::vector<CallsCase> cases;

        for (auto situation : { Situation::released, Situation::nobodyListens, Situation::streaming, Situation::stalledQueueFull })
            for (auto blockSize : { 64, 512 })
                cases.push_back ({ situation, blockSize });

        return cases;
    }

    /** A prepared processor in one of the situations, fed stereo blocks of the prepared size. */
    class ProcessorInSituation
    {
    public:
        ProcessorInSituation (Situation s, int size)
            : situation (s), blockSize (size), input (makeNumberedBlock (2, size))
        {
            if (situation == Situation::nobodyListens)
                port.emplace (refusingPort.getPort());
            else
                port.emplace (listener->getPort());

            if (situation != Situation::released)
                processor.prepareToPlay (48000.0, blockSize);
        }

        /** Brings the link to the state in which the counted blocks meet it. */
        bool settle()
        {
            switch (situation)
            {
                case Situation::released:
                    return true;

                case Situation::nobodyListens:
                    return pushSome (20) && waitUntil ([this] { return link().getNumQueuedBlocks() == 0; });

                case Situation::streaming:
                    return waitUntil ([this] { return link().isConnected(); })
                        && pushSome (20) && waitUntil ([this] { return listener->getNumFrames() == numPushed; });

                case Situation::stalledQueueFull:
                    // The writes stall once the socket's buffers are full; then the queue fills.
                    return waitUntil ([this] { return link().isConnected(); })
                        && waitUntil ([this] { return pushSome (50) && link().getNumQueuedBlocks() == 100; }, 120.0);
            }

            return false;
        }

        /** Between two counted blocks, lets the queue thread go back to sleep where it would in a
            host between two periods.
        */
        bool waitBetweenBlocks()
        {
            switch (situation)
            {
                case Situation::nobodyListens:  return waitUntil ([this] { return link().getNumQueuedBlocks() == 0; });
                case Situation::streaming:      return waitUntil ([this] { return listener->getNumFrames() == numPushed; });
                case Situation::released:
                case Situation::stalledQueueFull:
                    return true;
            }

            return false;
        }

        void processOneBlock()
        {
            processor.processBlock (host, midi);
            ++numPushed;
        }

        /** Restores the host buffer's input outside the counted call. */
        void refillHostBuffer()     { host.makeCopyOf (input, true); }

        AppLink& link()             { return *processor.appLink; }

    private:
        bool pushSome (int count)
        {
            for (auto i = 0; i < count; ++i)
            {
                refillHostBuffer();
                processOneBlock();
            }

            return true;
        }

        const Situation situation;
        const int blockSize;
        RefusingPort refusingPort;
        std::unique_ptr<LoopbackListener> listener = std::make_unique<LoopbackListener> (situation == Situation::stalledQueueFull ? Behaviour::stall
                                                                                                                                 : Behaviour::recordFrames);
        std::optional<ScopedLinkPort> port;
        TambrelloPluginAudioProcessor processor;
        const juce::AudioBuffer<float> input;
        juce::AudioBuffer<float> host { input };
        juce::MidiBuffer midi;
        size_t numPushed = 0;
    };
}

//==============================================================================
class AudioThreadCalls  : public ::testing::TestWithParam<CallsCase> {};

TEST_P (AudioThreadCalls, ProcessBlockMakesNoHeapCallTakesOnlyTheQueuesLockAndAtMostOneSystemCall)
{
    if (! ScopedCallCounting::isAvailable())
        GTEST_SKIP() << "the C library's calls cannot be counted under a sanitizer, whose runtime owns them";

    const auto& c = GetParam();
    ProcessorInSituation fixture (c.situation, c.blockSize);
    ASSERT_TRUE (fixture.settle());

    constexpr int numBlocks = 200;
    ScopedCallCounting counting;
    ASSERT_EQ (counting.getFailure(), "") << "the audio thread's system calls cannot be counted";

    for (auto i = 0; i < numBlocks; ++i)
    {
        fixture.refillHostBuffer();
        counting.count ([&] { fixture.processOneBlock(); });
        ASSERT_TRUE (fixture.waitBetweenBlocks()) << "block " << i;
    }

    const auto counts = counting.getCounts();
    ASSERT_EQ (counting.getFailure(), "");
    const auto expectedLocks = c.situation == Situation::released ? 0 : numBlocks;

    EXPECT_EQ (counts.heap, 0) << "heap calls in " << numBlocks << " blocks";
    EXPECT_EQ (counts.mutexLocks, expectedLocks) << "mutex locks in " << numBlocks << " blocks";
    EXPECT_EQ (counts.conditionWakes, 0) << "condition-variable wake-ups in " << numBlocks << " blocks";
    EXPECT_LE (counts.systemCalls, c.situation == Situation::stalledQueueFull ? 0 : numBlocks)
        << "system calls in " << numBlocks << " blocks";

    std::cout << numBlocks << " blocks: " << counts.heap << " heap calls, " << counts.mutexLocks << " mutex locks, "
              << counts.conditionWakes << " condition wake-ups, " << counts.systemCalls << " system calls of which "
              << counts.futexCalls << " futex" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Table, AudioThreadCalls, ::testing::ValuesIn (allCallsCases()), describe);
