/*
 * Times how long an audio block takes from the start of processBlock until a loopback receiver has
 * read its whole frame. Both sections call measure() once per configuration; it builds the
 * receiver and a sender, waits for the link, drives one numbered block per period and returns a
 * LatencyRun, which becomes a table row and, for some rows, goals. The first section sets the
 * plug-in beside a plain-send baseline; the second repeats the plug-in runs under processor load,
 * with and without real-time rights for the queue thread. The block number in the first sample
 * pairs each arrival with its start.
 */
#include "bench/BenchSections.h"
#include "bench/BenchSupport.h"
#include "bench/CpuBurner.h"
#include "tests/support/LoopbackReceiver.h"
#include "bench/PeriodicDriver.h"
#include "tests/support/ProcessStats.h"
#include "bench/RawSenderQueue.h"
#include "bench/RealtimeRights.h"
#include "bench/SampleSet.h"
#include "bench/TextTable.h"

#include <cstring>
#include <iostream>
#include <unistd.h>

namespace
{
    // At this rate 64 samples last about 1.33 ms and 512 samples about 10.67 ms, which is the
    // driver's period.
    constexpr double sampleRate = 48000.0;

    // A frame held back by Nagle's algorithm waits for the peer's delayed acknowledgement: ~40 ms.
    constexpr double nagleDelayMicroseconds = 40000.0;

    // What one measure() call yields. When connected is false the run ended before a block was
    // driven, so it holds no latencies.
    struct LatencyRun
    {
        // One entry per block that arrived, so there may be fewer entries than blocks sent.
        SampleSet microseconds;
        juce::int64 sent = 0, received = 0;
        PeriodicDriver::Result driver;
        bool connected = false, receiverRealtime = false;
        double otherLoad = 0.0;
    };

    /** Each block carries its number in its first sample; the receiver stamps the moment each
        whole frame has been read, and the block's start is stamped just before processBlock.
    */
    // Below the driving (audio) thread's 70 and the link's 69.
    constexpr int realtimeReceiverPriority = 60;

    // Runs one configuration from an idle link to collected latencies. With baseline set the
    // RawSenderQueue is used and queueMayBeRealtime has no effect. Call it on the message thread,
    // as PeriodicDriver::run requires.
    LatencyRun measure (int blockSize, double seconds, bool realtime, bool baseline, bool queueMayBeRealtime = true,
                        bool realtimeReceiver = false)
    {
        LatencyRun run;
        // At least 100 blocks, however short the run. Ten seconds of 64-sample blocks make 10 *
        // 48000 / 64 = 7500 blocks; twenty seconds of 512-sample blocks make 1875.
        const auto numBlocks = juce::jmax ((juce::int64) 100, (juce::int64) (seconds * sampleRate / blockSize));

        // Indexed by block number and sized up front, so nothing reallocates them during the run.
        // A 0 left in arrived means that block's frame was not seen. Declared before the receiver
        // because its callback refers to them and they must outlive it.
        std::vector<juce::int64> started ((size_t) numBlocks, 0), arrived ((size_t) numBlocks, 0);

        LoopbackReceiver receiver (LoopbackReceiver::Mode::read, 0, [&] (int, const juce::uint8* message, size_t size)
        {
            // Read before anything else, so that the checks and the copy below add nothing to the
            // latency.
            const auto now = ProcessStats::monotonicNanoseconds();

            if (size < 14 + sizeof (float))
                return;

            // The sample starts at byte 14, which is not a multiple of a float's four bytes, so it
            // is copied out rather than read through a float pointer. Block 7 arrives as 7.0f and
            // gives index 7; a float holds whole numbers exactly up to 16777216.
            float first;
            std::memcpy (&first, message + 14, sizeof (first));
            const auto index = (juce::int64) first;

            // A value that is no block number of this run must not write outside the array.
            if (index >= 0 && index < numBlocks)
                arrived[(size_t) index] = now;
        });

        // The request can be refused, so the outcome is kept and shown in the table's receiver
        // column.
        if (realtimeReceiver)
            run.receiverRealtime = receiver.setRealtimePriority (realtimeReceiverPriority);

        // One of these two is set below, and process() chooses its path by which. Declared after
        // the receiver, so the sender is destroyed while the receiver still exists.
        std::unique_ptr<TambrelloPluginAudioProcessor> processor;
        std::unique_ptr<RawSenderQueue> rawSender;

        if (baseline)
        {
            rawSender = std::make_unique<RawSenderQueue> (receiver.getPort(), (int) sampleRate);
            rawSender->startThread (juce::Thread::Priority::high);
            run.connected = rawSender->isConnected();
        }
        else if (! queueMayBeRealtime)
        {
            // The guard lasts to the end of this branch, so it covers the building of the
            // processor but not the driving thread, which starts later.
            const ScopedNoRealtimeRights ordinaryThreadsOnly;
            processor = BenchSupport::makePreparedProcessor (receiver.getPort(), sampleRate, blockSize);
        }
        else
        {
            processor = BenchSupport::makePreparedProcessor (receiver.getPort(), sampleRate, blockSize);
        }

        if (processor != nullptr)
        {
            // Connection callbacks are delivered on the message thread, which is this one, so it
            // has to dispatch messages while it waits; merely sleeping would hold them back.
            run.connected = BenchSupport::pumpUntil ([&] { return processor->appLink->isConnected(); }, 10.0);
        }

        if (! run.connected)
            return run;

        BenchSupport::pumpFor (50);

        juce::AudioBuffer<float> host (2, blockSize);
        BenchSupport::fillWithNoise (host, blockSize);
        juce::MidiBuffer midi;

        // The baseline does on the audio thread what processBlock does: copy the block into a new
        // buffer and push it.
        auto process = [&]
        {
            if (processor != nullptr)
            {
                processor->processBlock (host, midi);
                return;
            }

            auto* copy = new juce::AudioBuffer<float> (2, blockSize);
            copy->copyFrom (0, 0, host, 0, 0, blockSize);
            copy->copyFrom (1, 0, host, 1, 0, blockSize);
            rawSender->push (copy);
        };

        // Created just before the driver starts and read just after it returns, so the figure
        // covers the driven periods and not the set-up or the final wait.
        const ProcessStats::OtherLoad otherLoad;
        run.driver = PeriodicDriver::run (blockSize / sampleRate, numBlocks, realtime, [&] (juce::int64 i)
        {
            // The number goes in before the clock is read, so that stamping the block does not
            // count as latency.
            host.setSample (0, 0, (float) i);
            host.setSample (1, 0, (float) i);
            started[(size_t) i] = ProcessStats::monotonicNanoseconds();
            process();
        });

        run.otherLoad = otherLoad.percentOfACore();
        run.sent = numBlocks;
        // The driver returns after the last block is handed over, when frames may still be on
        // their way; without this wait the last ones could be counted as lost.
        receiver.waitForFrames (numBlocks, 5000);
        run.received = receiver.getNumFrames();
        run.microseconds.reserve ((size_t) numBlocks);

        // Blocks that did not arrive are left out, as they have no latency. The clock counts
        // nanoseconds: a difference of 250000 is added as 250 microseconds.
        for (size_t i = 0; i < (size_t) numBlocks; ++i)
            if (arrived[i] != 0)
                run.microseconds.add ((double) (arrived[i] - started[i]) * 1.0e-3);

        return run;
    }
}

void runLatencySection (BenchContext& context)
{
    BenchSupport::printHeading ("End-to-end latency (microseconds, start of processBlock -> receiver has read the whole frame)");
    std::cout << "48 kHz stereo, one block per block period on a driving thread"
              << (context.options.realtime ? " (SCHED_FIFO when allowed)" : "") << "; in-process loopback receiver.\n"
                 "The baseline rows stream the same frames through the same queue and thread with one plain send()\n"
                 "per block and nothing else: what this machine costs a link of this design, whatever its code.\n" << std::endl;

    TextTable table ({ "block", "blocks", "received", "median", "p99", "p99.9", "max", ">= 40 ms", "missed periods", "worst late wake-up", "SCHED_FIFO", "other processes" });

    // The plug-in's two rows come first, then the two baseline rows with the same block sizes and
    // durations.
    for (auto baseline : { false, true })
    for (auto blockSize : { 64, 512 })
    {
        // The longer block gets twice the time so that its high percentiles rest on enough blocks.
        const auto seconds = context.options.latencySeconds * (blockSize == 512 ? 2.0 : 1.0);
        const auto run = measure (blockSize, seconds, context.options.realtime, baseline);
        const auto label = std::to_string (blockSize) + " samples" + (baseline ? ", baseline (raw send)" : "");

        if (! run.connected)
        {
            table.addRow ({ label, "link never connected" });
            continue;
        }

        const auto& m = run.microseconds;
        table.addRow ({ label, TextTable::count (run.sent), TextTable::count (run.received),
                        TextTable::number (m.median(), 1), TextTable::number (m.percentile (99.0), 1),
                        TextTable::number (m.percentile (99.9), 1), TextTable::number (m.max(), 1),
                        TextTable::count ((long long) m.countAtLeast (nagleDelayMicroseconds)),
                        TextTable::count (run.driver.missedPeriods),
                        TextTable::number (run.driver.worstWakeLatenessMicroseconds, 0) + " us", run.driver.realtime ? "yes" : "no",
                        TextTable::number (run.otherLoad, 0) + "% of a core" });

        // The baseline describes the machine, not the plug-in, so it has no goals to meet.
        if (baseline)
            continue;

        context.goals.add ("latency " + label + ": median under 100 us", TextTable::number (m.median(), 1) + " us", m.median() < 100.0);
        context.goals.add ("latency " + label + ": p99 under 500 us", TextTable::number (m.percentile (99.0), 1) + " us",
                           m.percentile (99.0) < 500.0);
        // A lost frame has no latency and would not show among the slow ones, so the goal also
        // demands that every block sent was received.
        context.goals.add ("latency " + label + ": no frame waits for Nagle (>= 40 ms)",
                           TextTable::count ((long long) m.countAtLeast (nagleDelayMicroseconds)) + " frames, max "
                               + TextTable::number (m.max(), 0) + " us",
                           m.countAtLeast (nagleDelayMicroseconds) == 0 && run.received == run.sent);
    }

    table.print (std::cout);
}

void runLatencyUnderLoadSection (BenchContext& context)
{
    BenchSupport::printHeading ("End-to-end latency while other processes keep every core busy (microseconds)");

    const auto cores = (int) ::sysconf (_SC_NPROCESSORS_ONLN);
    std::cout << "As above, while " << cores << " other processes spin at ordinary priority, one per core. The link's queue\n"
                 "thread as the plug-in starts it (SCHED_RR 69 where the process may use real-time scheduling), and,\n"
                 "for comparison, in a process without that right (an ordinary thread). The receiver stands in for an\n"
                 "application that takes its audio in real time: its thread runs at SCHED_FIFO 60, so that the figures\n"
                 "show the plug-in's side (an ordinary receiver thread waits behind the spinning processes itself).\n" << std::endl;

    TextTable table ({ "block", "queue thread", "receiver", "blocks", "received", "median", "p99", "p99.9", "max", "missed periods", "SCHED_FIFO", "other processes" });

    for (auto queueRealtime : { true, false })
    for (auto blockSize : { 64, 512 })
    {
        const auto seconds = context.options.latencySeconds * (blockSize == 512 ? 2.0 : 1.0);

        // Declared outside the inner scope so that the results outlive the burner.
        LatencyRun run;

        {
            // The load covers the whole of measure(), connecting included, and the burner is
            // destroyed before the row is built; the next pass creates its own.
            const CpuBurner burner (cores);
            run = measure (blockSize, seconds, context.options.realtime, false, queueRealtime, true);
        }

        const auto label = std::to_string (blockSize) + " samples";
        const auto how = queueRealtime ? "real-time" : "ordinary";

        if (! run.connected)
        {
            // The empty receiver cell moves the message along to the "blocks" column.
            table.addRow ({ label, how, "", "link never connected" });
            continue;
        }

        const auto& m = run.microseconds;
        table.addRow ({ label, how, run.receiverRealtime ? "SCHED_FIFO 60" : "ordinary", TextTable::count (run.sent), TextTable::count (run.received),
                        TextTable::number (m.median(), 1), TextTable::number (m.percentile (99.0), 1),
                        TextTable::number (m.percentile (99.9), 1), TextTable::number (m.max(), 1),
                        TextTable::count (run.driver.missedPeriods), run.driver.realtime ? "yes" : "no",
                        TextTable::number (run.otherLoad, 0) + "% of a core" });

        // Only the real-time rows have a goal; the ordinary ones are there for comparison.
        if (queueRealtime)
            context.goals.add ("latency " + label + " with every core busy elsewhere: p99 under 500 us",
                               TextTable::number (m.percentile (99.0), 1) + " us (" + TextTable::count (run.received) + " of "
                                   + TextTable::count (run.sent) + " frames)",
                               m.percentile (99.0) < 500.0 && run.received == run.sent);
    }

    table.print (std::cout);
}
