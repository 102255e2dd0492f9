#pragma once

#include "tests/support/ProcessStats.h"
#include "tools/bench/ThreadWithQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

//==============================================================================
/** The link's queue shape (100 blocks, owned) with a per-item operation that only counts, so that
    push can be timed without the network behind it.
*/
class BenchQueue : public ThreadWithQueue<juce::AudioBuffer<float>>
{
public:
    static constexpr int maxQueuedBlocks = 100;

    BenchQueue() : ThreadWithQueue ("Bench queue", maxQueuedBlocks, true) {}
    ~BenchQueue() override { stopThread (-1); }

    juce::int64 getNumProcessed() const noexcept { return numProcessed.load(); }

    /** The kernel's id of the queue thread, once it has processed an item; -1 before. */
    int getQueueThreadId() const noexcept { return queueThreadId.load(); }

    /** When the latest processItem call began, on ProcessStats::monotonicNanoseconds' clock. */
    juce::int64 getLastProcessStart() const noexcept { return lastProcessStart.load(); }

protected:
    void processItem (juce::AudioBuffer<float>*) override
    {
        lastProcessStart = ProcessStats::monotonicNanoseconds();
        queueThreadId = ProcessStats::currentThreadId();
        ++numProcessed;
    }

private:
    std::atomic<juce::int64> numProcessed { 0 }, lastProcessStart { 0 };
    std::atomic<int> queueThreadId { -1 };
};
