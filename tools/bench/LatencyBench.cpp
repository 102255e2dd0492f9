/*
 * Measures how long a block takes from the start of processing until a loopback receiver has read
 * its whole frame, for the plug-in's link and for a bare sender as the yardstick.
 * runLatencySection calls measure once per round, block size and sender, and each call adds to the
 * LatencyRun kept for that pair. Within a call the driving thread stamps the start of each block
 * and the receiver's callback stamps its arrival, matched by the block number carried in the audio
 * itself. The pooled runs then become table rows and, where both senders connected, goals.
 */
#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tests/support/LoopbackListener.h"
#include "tools/bench/PeriodicDriver.h"
#include "tests/support/ProcessStats.h"
#include "tools/bench/RawSender.h"
#include "tools/bench/SampleSet.h"
#include "tools/bench/TextTable.h"
#include "tools/bench/ThreadSchedulings.h"

#include <cstring>
#include <iostream>
#include <map>

namespace
{
    constexpr double sampleRate = 48000.0;

    // A frame held back by Nagle's algorithm waits for the peer's delayed acknowledgement: ~40 ms.
    constexpr double nagleDelayMicroseconds = 40000.0;

    /** Who sends the frames: the plug-in's link, or the raw sender that stands for the least a
        sender of these frames can cost, scheduled as the link's threads are (SCHED_RR 69 beside the
        SCHED_FIFO 70 driver).
    */
    enum class Sender
    {
        link,
        rawSender
    };

    const char* describe (Sender sender) { return sender == Sender::link ? "link" : "raw sender, RR 69"; }

    /** What the runs of one sender and block size measured, pooled over the rounds. */
    struct LatencyRun
    {
        // One latency for each frame that arrived; lost frames leave no sample here and show only
        // as a gap between sent and received.
        SampleSet microseconds;
        juce::int64 sent = 0, received = 0;
        juce::int64 missedPeriods = 0;
        double worstWakeLatenessMicroseconds = 0.0;
        // Both start true and are ANDed with each round, so one round without a connection or
        // without SCHED_FIFO settles the answer for the whole pool.
        bool connected = true, driverRealtime = true;
        double otherLoad = 0.0;
        int rounds = 0;
        std::string senderScheduling;

        /** Frames that arrived a whole block period or more after their block began: a frame that
            waited for the next block's write, or for the sender to be scheduled.
        */
        size_t countHeldBack (int blockSize) const
        {
            // The threshold is one period in microseconds: 64 samples give 1333.3, 512 give
            // 10666.7.
            return microseconds.countAtLeast (blockSize / sampleRate * 1.0e6);
        }
    };

    /** Each block carries its number in its first sample; the receiver stamps the moment each
        whole frame has been read, and the block's start is stamped just before processBlock.
        Adds the run's figures to `into`.
    */
    void measure (LatencyRun& into, int blockSize, double seconds, bool realtime, Sender sender)
    {
        // At least 100 blocks are run however short the time: 0.5 s of 512-sample blocks would be
        // only 46.
        const auto numBlocks = juce::jmax ((juce::int64) 100, (juce::int64) (seconds * sampleRate / blockSize));

        // Indexed by block number, with 0 in arrived meaning that no frame came. Both are declared
        // ahead of the receiver, whose callback refers to arrived, so that they are destroyed
        // after it.
        std::vector<juce::int64> started ((size_t) numBlocks, 0), arrived ((size_t) numBlocks, 0);

        LoopbackListener receiver (LoopbackListener::Behaviour::countFrames, 0,
                                   [&] (int, const juce::uint8* message, size_t size) {
            const auto now = ProcessStats::monotonicNanoseconds();

            // The first sample is read from byte 14 of the message, so anything too short to hold
            // a float there is ignored.
            if (size < 14 + sizeof (float))
                return;

            // Byte 14 need not be aligned for a float, hence the copy instead of a cast pointer.
            float first;
            std::memcpy (&first, message + 14, sizeof (first));
            // A float holds whole numbers exactly up to 16777216, so block numbers survive the
            // trip. At 750 blocks a second (64 samples) that is enough for over six hours.
            const auto index = (juce::int64) first;

            // The number comes from received data, so it is checked before it is used as an index.
            if (index >= 0 && index < numBlocks)
                arrived[(size_t) index] = now;
        });

        // Just one of the two is created, and process below picks its path by which it is.
        // Declared after the receiver, they are destroyed before it, so the sending end goes
        // first.
        std::unique_ptr<TambrelloPluginAudioProcessor> processor;
        std::unique_ptr<RawSender> rawSender;
        bool connected = false;

        if (sender == Sender::rawSender)
        {
            rawSender = std::make_unique<RawSender> (receiver.getPort(), (int) sampleRate, blockSize);
            connected = rawSender->isConnected();
        }
        else
        {
            processor = BenchSupport::makePreparedProcessor (receiver.getPort(), sampleRate, blockSize);
            // The link is given time to connect while messages are pumped; the raw sender is asked
            // once, right after its construction.
            connected = BenchSupport::pumpUntil ([&] { return processor->getAppLink()->isConnected(); }, 10.0);
        }

        into.connected = into.connected && connected;

        // Leaves before any figure or the round count is touched, so a failed round changes
        // nothing but the connected flag.
        if (! connected)
            return;

        BenchSupport::pumpFor (50);

        juce::AudioBuffer<float> host (2, blockSize);
        BenchSupport::fillWithNoise (host, blockSize);
        juce::MidiBuffer midi;

        // The raw sender does on the audio thread what processBlock does: hand the block on.
        auto process = [&] {
            if (processor != nullptr)
                processor->processBlock (host, midi);
            else
                rawSender->push (host);
        };

        // Started after connecting and settling, so that the load covers the streaming and not the
        // set-up.
        const ProcessStats::OtherLoad otherLoad;
        const auto driver = PeriodicDriver::run (blockSize / sampleRate, numBlocks,
                                                 PeriodicDriver::priorityFor (realtime), [&] (juce::int64 i) {
            // The number is written afresh for every block and before the stamp, so that writing
            // it is not part of the latency. The stamp must come before process(), since the frame
            // may reach the receiver before that call returns.
            host.setSample (0, 0, (float) i);
            host.setSample (1, 0, (float) i);
            started[(size_t) i] = ProcessStats::monotonicNanoseconds();
            process();
        });

        // The link's threads have settled beside the driving thread by now.
        const auto senderScheduling = ThreadSchedulings::describe (
            ThreadSchedulings::threadsNamed (sender == Sender::link ? "Tambrello link" : "Raw sender"));

        // Read before waiting for the last frames, so that an idle wait of up to the time limit
        // does not thin out the load figure.
        const auto load = otherLoad.percentOfACore();
        receiver.waitForFrames (numBlocks, 5000);

        // Runs after the wait so that late frames are included. Stamps are nanoseconds, so a
        // difference of 250000 is stored as 250 us.
        for (size_t i = 0; i < (size_t) numBlocks; ++i)
            if (arrived[i] != 0)
                into.microseconds.add ((double) (arrived[i] - started[i]) * 1.0e-3);

        into.sent += numBlocks;
        into.received += receiver.getNumFrames();
        into.missedPeriods += driver.missedPeriods;
        into.worstWakeLatenessMicroseconds =
            juce::jmax (into.worstWakeLatenessMicroseconds, driver.worstWakeLatenessMicroseconds);
        into.driverRealtime = into.driverRealtime && driver.realtime;
        // A running mean over the rounds: a mean of 10 after two rounds and a new load of 40 give
        // (10 * 2 + 40) / 3 = 20. The round count must therefore be raised after this line.
        into.otherLoad = (into.otherLoad * into.rounds + load) / (into.rounds + 1);
        // Not pooled: the table shows the scheduling seen in the latest connected round.
        into.senderScheduling = senderScheduling;
        ++into.rounds;
    }

    // Gives an empty cell when the reference is not above zero, which avoids a division by zero.
    std::string ratio (double value, double reference)
    {
        return reference > 0.0 ? TextTable::number (value / reference, 2) + "x" : "";
    }
}

void runLatencySection (BenchContext& context)
{
    const auto& options = context.options;
    BenchSupport::printHeading (
        "End-to-end latency (microseconds, start of processBlock -> receiver has read the whole frame)");
    std::cout
        << "48 kHz stereo, one block per block period on a driving thread"
        << (options.realtime ? " (SCHED_FIFO 70 when allowed)" : "")
        << "; in-process loopback receiver on an\n"
           "ordinary thread. The raw sender streams the same frames from a thread of its own at SCHED_RR 69, as\n"
           "the link's threads run beside this driver, woken by one eventfd write per block, with one plain send()\n"
           "per frame and nothing else (tools/bench/RawSender): what this machine costs any sender of these frames.\n"
           "The two take turns in "
        << options.latencyRounds
        << " rounds, so that a noisy "
           "stretch of the machine\nfalls on all of them; each row pools its rounds. \"held back\" counts frames "
           "that arrived a whole block\nperiod or more after their block began.\n"
        << std::endl;

    const std::vector<Sender> senders { Sender::link, Sender::rawSender };
    const std::vector<int> blockSizes { 64, 512 };
    // Keyed by block size and sender; operator[] creates an empty run on first use, which measure
    // then fills round by round.
    std::map<std::pair<int, Sender>, LatencyRun> runs;

    for (int round = 0; round < options.latencyRounds; ++round)
        for (auto blockSize : blockSizes)
            for (auto sender : senders)
            {
                // The longer block gets twice the time so that its high percentiles rest on enough blocks.
                const auto seconds = options.latencySeconds * (blockSize == 512 ? 2.0 : 1.0) / options.latencyRounds;
                // With 12 s over 4 rounds, each turn lasts 3 s for 64 samples (2250 blocks) and 6
                // s for 512 samples (562 blocks).
                measure (runs[{ blockSize, sender }], blockSize, seconds, options.realtime, sender);
            }

    TextTable table ({ "block", "sender", "thread", "blocks", "received", "median", "p99", "p99.9", "max",
                       "median vs raw", "p99 vs raw", "held back", ">= 40 ms", "missed periods", "worst late wake-up",
                       "SCHED_FIFO", "other processes" });

    for (auto blockSize : blockSizes)
    {
        // The raw sender's row is held against itself too, so its own ratios come out as 1. The
        // reference stays valid through later lookups because a std::map does not move its
        // elements.
        const auto& reference = runs[{ blockSize, Sender::rawSender }].microseconds;

        for (auto sender : senders)
        {
            const auto& run = runs[{ blockSize, sender }];
            const auto label = std::to_string (blockSize) + " samples";

            if (! run.connected)
            {
                table.addRow ({ label, describe (sender), "never connected" });
                continue;
            }

            const auto& m = run.microseconds;
            table.addRow ({ label, describe (sender), run.senderScheduling, TextTable::count (run.sent),
                            TextTable::count (run.received), TextTable::number (m.median(), 1),
                            TextTable::number (m.percentile (99.0), 1), TextTable::number (m.percentile (99.9), 1),
                            TextTable::number (m.max(), 1), ratio (m.median(), reference.median()),
                            ratio (m.percentile (99.0), reference.percentile (99.0)),
                            TextTable::count ((long long) run.countHeldBack (blockSize)),
                            TextTable::count ((long long) m.countAtLeast (nagleDelayMicroseconds)),
                            TextTable::count (run.missedPeriods),
                            TextTable::number (run.worstWakeLatenessMicroseconds, 0) + " us",
                            run.driverRealtime ? "yes" : "no", TextTable::number (run.otherLoad, 0) + "% of a core" });
        }

        const auto& link = runs[{ blockSize, Sender::link }];

        // Without both senders there is nothing to compare, so no goal is recorded for this block
        // size, neither met nor missed.
        if (! link.connected || ! runs[{ blockSize, Sender::rawSender }].connected)
            continue;

        const auto& m = link.microseconds;
        const auto& raw = runs[{ blockSize, Sender::rawSender }].microseconds;
        const auto label = "latency " + std::to_string (blockSize) + " samples";

        // Both figures must hold: with a raw median of 100 us and p99 of 200 us, the link may take
        // up to 130 us and 260 us.
        context.goals.add (label + ": median and p99 within 1.3x of the raw sender scheduled like the link",
                           ratio (m.median(), raw.median()) + ", " + ratio (m.percentile (99.0), raw.percentile (99.0)),
                           m.median() <= 1.3 * raw.median() && m.percentile (99.0) <= 1.3 * raw.percentile (99.0));
        // Also requires every sent frame to have been received, because a lost frame has no
        // latency and would otherwise let the goal pass.
        context.goals.add (label + ": no frame waits for Nagle (>= 40 ms)",
                           TextTable::count ((long long) m.countAtLeast (nagleDelayMicroseconds)) + " frames, max "
                               + TextTable::number (m.max(), 0) + " us",
                           m.countAtLeast (nagleDelayMicroseconds) == 0 && link.received == link.sent);
    }

    table.print (std::cout);
}
