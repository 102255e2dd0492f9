#include "plugin/PluginProcessor.h"

#include "support/CallCounting.h"
#include "support/LinkPortForProcessors.h"
#include "support/LoopbackListener.h"
#include "support/ProcessStats.h"
#include "support/TestSignals.h"
#include "support/ThreadList.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

// Many instances on one audio thread, as a DAW session with many tracks runs them: each period the
// thread processes every instance once, and the blocks of all of them are sent by the link's
// thread. Waking that thread is the one system call a period may cost, so a period of eight
// streaming links costs about one, however many links share it, and not one per link.

namespace
{
    constexpr int numLinks = 8;
    constexpr int blockSize = 64;
    constexpr int numRounds = 200;

    /** A period's system calls on the audio thread, on average: one wake-up, and now and then a
        second one, when the link's thread has sent the first blocks of the period and gone back
        to sleep before the last ones were pushed.
    */
    constexpr double maxSystemCallsPerRound = 1.5;

    /** Whether every thread named as the link's thread is asleep in the kernel, as it is between
        two periods once it has sent everything.
    */
    bool linkThreadsSleep()
    {
        const auto ids = findThreadsNamed ("Tambrello link");

        for (const auto id : ids)
            if (! ProcessStats::isThreadBlocked (id))
                return false;

        return ! ids.empty();
    }

    /** Processors streaming to one listener that counts what arrives, with one host buffer each. */
    class StreamingProcessors
    {
    public:
        StreamingProcessors()
        {
            ScopedLinkPort port (listener.getPort());

            for (auto& processor : processors)
            {
                processor = std::make_unique<TambrelloPluginAudioProcessor>();
                processor->prepareToPlay (48000.0, blockSize);
            }
        }

        bool waitForConnections()
        {
            return waitUntil ([this] {
                for (auto& processor : processors)
                    if (! processor->appLink->isConnected())
                        return false;

                return listener.getNumAccepted() == numLinks;
            });
        }

        /** Fills every host buffer again, outside the counted calls. */
        void refillHostBuffers()
        {
            for (auto& buffer : hostBuffers)
                buffer.makeCopyOf (input, true);
        }

        /** One period: every processor processes its block, one after the other. */
        void processOneRound()
        {
            for (size_t i = 0; i < processors.size(); ++i)
                processors[i]->processBlock (hostBuffers[i], midi);

            numPushed += numLinks;
        }

        /** Between two periods: everything pushed has arrived, and the link's thread sleeps. */
        bool waitBetweenRounds()
        {
            return waitUntil ([this] { return listener.getNumFrames() == numPushed && linkThreadsSleep(); }, 30.0, 1);
        }

    private:
        LoopbackListener listener { LoopbackListener::Behaviour::countFrames };
        std::array<std::unique_ptr<TambrelloPluginAudioProcessor>, numLinks> processors;
        const juce::AudioBuffer<float> input { makeNumberedBlock (2, blockSize) };
        std::array<juce::AudioBuffer<float>, numLinks> hostBuffers;
        juce::MidiBuffer midi;
        size_t numPushed = 0;
    };
}

//==============================================================================
TEST (AudioThreadCallsOfManyLinks, EightStreamingLinksFedFromOneThreadCostAboutOneSystemCallAPeriodNotOnePerLink)
{
    StreamingProcessors fixture;
    ASSERT_TRUE (fixture.waitForConnections());
    ASSERT_TRUE (fixture.waitBetweenRounds()) << "the link's thread never went to sleep";

    ScopedCallCounting counting;
    ASSERT_EQ (counting.getFailure(), "") << "the audio thread's system calls cannot be counted";

    for (auto round = 0; round < numRounds; ++round)
    {
        fixture.refillHostBuffers();
        counting.count ([&] { fixture.processOneRound(); });
        ASSERT_TRUE (fixture.waitBetweenRounds()) << "round " << round;
    }

    const auto counts = counting.getCounts();
    ASSERT_EQ (counting.getFailure(), "");

    std::cout << numRounds << " rounds of " << numLinks << " blocks: " << counts.systemCalls << " system calls, "
              << counts.futexCalls << " of them futex; " << counts.heap << " heap calls, " << counts.mutexLocks
              << " mutex locks" << std::endl;

    // Whichever system call wakes the link's thread: only the number counts.
    EXPECT_LE ((double) counts.systemCalls, maxSystemCallsPerRound * numRounds)
        << "system calls in " << numRounds << " rounds of " << numLinks << " streaming links ("
        << (double) counts.systemCalls / numRounds << " a round)";

    if (ScopedCallCounting::isAvailable())
    {
        EXPECT_EQ (counts.heap, 0);
        EXPECT_EQ (counts.mutexLocks, 0);
        EXPECT_EQ (counts.conditionWakes, 0);
    }
}
