#include "plugin/PluginProcessor.h"

#include "support/CallCounting.h"
#include "support/LinkPortForProcessors.h"
#include "support/LoopbackListener.h"
#include "support/LoopbackPorts.h"
#include "support/StalledWriter.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// What processBlock asks of the C library and of the kernel on the audio thread, in each situation
// a link meets: no heap call and no lock at all; while nobody listens, and while the link waits for
// a stalled receiver's socket to take more, no system call either; while it streams, at most one per
// block on average, the futex that wakes the engine's sleeping sending thread, and no other.

namespace
{
    using Behaviour = LoopbackListener::Behaviour;

    enum class Situation
    {
        released,
        nobodyListens,
        streaming,
        stalledQueueFull,
        linkStalled
    };

    struct CallsCase
    {
        Situation situation;
        int blockSize;
    };

    std::string describe (const ::testing::TestParamInfo<CallsCase>& info)
    {
        static const char* const names[] = { "Released", "NobodyListens", "Streaming", "StalledQueueFull",
                                             "LinkStalled" };
        return std::string (names[(int) info.param.situation]) + "_" + std::to_string (info.param.blockSize);
    }

    std::vector<CallsCase> allCallsCases()
    {
        std::vector<CallsCase> cases;

        for (auto situation : { Situation::released, Situation::nobodyListens, Situation::streaming,
                                Situation::stalledQueueFull, Situation::linkStalled })
            for (auto blockSize : { 64, 512 })
                cases.push_back ({ situation, blockSize });

        return cases;
    }

    /** Only while the sleeping sending thread has to be woken may a block cost a system call: one futex. */
    bool mayWakeTheQueueThread (Situation situation)
    {
        return situation == Situation::streaming || situation == Situation::stalledQueueFull;
    }

    Behaviour listenerBehaviourFor (Situation situation)
    {
        return situation == Situation::stalledQueueFull || situation == Situation::linkStalled
                   ? Behaviour::stall
                   : Behaviour::recordFrames;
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

        /** Brings the link to the state in which the counted blocks meet it. Nobody listening and
            streaming are counted from the link's first block, which is where one-off costs would show.
        */
        bool settle()
        {
            switch (situation)
            {
                case Situation::released:
                case Situation::nobodyListens: return true;

                case Situation::streaming: return waitUntil ([this] { return link().isConnected(); });

                case Situation::stalledQueueFull:
                    // The writes stall once the socket's buffers are full; then the queue fills.
                    return waitUntil ([this] { return link().isConnected(); }) && waitUntil ([this] {
                        pushSome (50);
                        return link().getNumQueuedBlocks() == 100;
                    }, 120.0);

                case Situation::linkStalled:
                    // Blocks go out until the socket's buffers are full and the link waits for room
                    // that cannot come while the listener stalls: then the blocks of a round stay
                    // in its ring, a few dozen, far from the 100 it holds.
                    return waitUntil ([this] { return link().isConnected(); }) && waitUntil ([this] {
                        pushSome (20);
                        return writer.isStalled();
                    }, 120.0);
            }

            return false;
        }

        /** The blocks counted: a stalled link sends none of them, so they must fit in its ring. */
        int getNumBlocksToCount() const { return situation == Situation::linkStalled ? 50 : 200; }

        /** Between two counted blocks, lets the sending thread go back to sleep where it would in a
            host between two periods.
        */
        bool waitBetweenBlocks()
        {
            switch (situation)
            {
                case Situation::nobodyListens:    return waitUntil ([this] { return link().getNumQueuedBlocks() == 0; });
                case Situation::streaming:        return waitUntil ([this] { return listener->getNumFrames() == numPushed; });
                case Situation::released:
                case Situation::stalledQueueFull:
                case Situation::linkStalled:      return true;
            }

            return false;
        }

        void processOneBlock()
        {
            processor.processBlock (host, midi);
            ++numPushed;
        }

        /** Restores the host buffer's input outside the counted call. */
        void refillHostBuffer() { host.makeCopyOf (input, true); }

        AppLink& link() { return *processor.appLink; }

        const StalledWriter& getWriter() const { return writer; }

    private:
        void pushSome (int count)
        {
            for (auto i = 0; i < count; ++i)
            {
                refillHostBuffer();
                processOneBlock();
            }
        }

        const Situation situation;
        const int blockSize;
        RefusingPort refusingPort;
        std::unique_ptr<LoopbackListener> listener =
            std::make_unique<LoopbackListener> (listenerBehaviourFor (situation));
        StalledWriter writer { "Tambrello link", listener->getPort() };
        std::optional<ScopedLinkPort> port;
        TambrelloPluginAudioProcessor processor;
        const juce::AudioBuffer<float> input;
        juce::AudioBuffer<float> host { input };
        juce::MidiBuffer midi;
        size_t numPushed = 0;
    };
}

//==============================================================================
class AudioThreadCalls : public ::testing::TestWithParam<CallsCase>
{};

TEST_P (AudioThreadCalls, ProcessBlockMakesNoHeapCallTakesNoLockAndAtMostTheWakeUpOfASleepingQueueThread)
{
    if (! ScopedCallCounting::isAvailable())
        GTEST_SKIP() << "the C library's calls cannot be counted under a sanitizer, whose runtime owns them";

    const auto& c = GetParam();
    ProcessorInSituation fixture (c.situation, c.blockSize);
    ASSERT_TRUE (fixture.settle()) << fixture.getWriter().describeLastLook();

    ScopedCallCounting counting;
    ASSERT_EQ (counting.getFailure(), "") << "the audio thread's system calls cannot be counted";

    const auto numBlocks = fixture.getNumBlocksToCount();
    const auto queuedBefore = c.situation == Situation::released ? 0 : fixture.link().getNumQueuedBlocks();

    for (auto i = 0; i < numBlocks; ++i)
    {
        fixture.refillHostBuffer();
        counting.count ([&] { fixture.processOneBlock(); });
        ASSERT_TRUE (fixture.waitBetweenBlocks()) << "block " << i;
    }

    const auto counts = counting.getCounts();
    ASSERT_EQ (counting.getFailure(), "");

    if (c.situation == Situation::linkStalled)
    {
        // Proof that the link was stalled for every block: none of them was taken off, and the
        // socket still takes nothing while the sending thread sleeps.
        EXPECT_EQ (fixture.link().getNumQueuedBlocks(), queuedBefore + numBlocks);
        EXPECT_TRUE (waitUntil ([&] { return fixture.getWriter().isStalled(); }))
            << fixture.getWriter().describeLastLook();
    }

    expectRealtimeCalls (counts, numBlocks, "blocks", 0, mayWakeTheQueueThread (c.situation) ? numBlocks : 0);
}

INSTANTIATE_TEST_SUITE_P (Table, AudioThreadCalls, ::testing::ValuesIn (allCallsCases()), describe);
