#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tools/bench/CpuBurner.h"
#include "tests/support/LoopbackListener.h"
#include "tools/bench/PeriodicDriver.h"
#include "tests/support/ProcessStats.h"
#include "tools/bench/RawSenderQueue.h"
#include "tools/bench/RealtimeRights.h"
#include "tools/bench/SampleSet.h"
#include "tools/bench/TextTable.h"
#include "tools/bench/ThreadSchedulings.h"
#include "link/QueueThreadScheduling.h"

#include <cstring>
#include <iostream>
#include <map>
#include <unistd.h>

namespace
{
    constexpr double sampleRate = 48000.0;

    // A frame held back by Nagle's algorithm waits for the peer's delayed acknowledgement: ~40 ms.
    constexpr double nagleDelayMicroseconds = 40000.0;

    // Below the driving (audio) thread's 70 and the link's 69.
    constexpr int realtimeReceiverPriority = 60;

    /** Who sends the frames: the plug-in's link, or the raw sender that stands for the least a link
        of this design can cost.
    */
    enum class Sender
    {
        link,              // as the plug-in builds it: the queue thread follows the audio thread
        linkOrdinaryQueue, // built without real-time rights: an ordinary queue thread
        rawSend,           // the raw sender on an ordinary thread
        rawSendRealtime    // the raw sender at the link's real-time priority
    };

    const char* describe (Sender sender)
    {
        switch (sender)
        {
            case Sender::link:              return "link";
            case Sender::linkOrdinaryQueue: return "link, ordinary queue thread";
            case Sender::rawSend:           return "raw send, ordinary thread";
            case Sender::rawSendRealtime:   return "raw send, RR 69 thread";
        }

        return "";
    }

    bool isLink (Sender sender) { return sender == Sender::link || sender == Sender::linkOrdinaryQueue; }

    /** What the runs of one sender and block size measured, pooled over the rounds. */
    struct LatencyRun
    {
        SampleSet microseconds;
        juce::int64 sent = 0, received = 0;
        juce::int64 missedPeriods = 0;
        double worstWakeLatenessMicroseconds = 0.0;
        bool connected = true, driverRealtime = true, receiverRealtime = true;
        double otherLoad = 0.0;
        int rounds = 0;
        std::string senderScheduling;

        /** Frames that arrived a whole block period or more after their block began: a frame that
            waited for the next block's write, or for the sender to be scheduled.
        */
        size_t countHeldBack (int blockSize) const
        {
            return microseconds.countAtLeast (blockSize / sampleRate * 1.0e6);
        }
    };

    /** Each block carries its number in its first sample; the receiver stamps the moment each
        whole frame has been read, and the block's start is stamped just before processBlock.
        Adds the run's figures to `into`.
    */
    void measure (LatencyRun& into, int blockSize, double seconds, bool realtime, Sender sender,
                  bool realtimeReceiver = false)
    {
        const auto numBlocks = juce::jmax ((juce::int64) 100, (juce::int64) (seconds * sampleRate / blockSize));

        std::vector<juce::int64> started ((size_t) numBlocks, 0), arrived ((size_t) numBlocks, 0);

        LoopbackListener receiver (LoopbackListener::Behaviour::countFrames, 0,
                                   [&] (int, const juce::uint8* message, size_t size) {
            const auto now = ProcessStats::monotonicNanoseconds();

            if (size < 14 + sizeof (float))
                return;

            float first;
            std::memcpy (&first, message + 14, sizeof (first));
            const auto index = (juce::int64) first;

            if (index >= 0 && index < numBlocks)
                arrived[(size_t) index] = now;
        });

        const auto receiverRealtime = realtimeReceiver && receiver.setRealtimePriority (realtimeReceiverPriority);

        std::unique_ptr<TambrelloPluginAudioProcessor> processor;
        std::unique_ptr<RawSenderQueue> rawSender;
        bool connected = false;

        if (! isLink (sender))
        {
            rawSender = std::make_unique<RawSenderQueue> (receiver.getPort(), (int) sampleRate);

            // Started as the link starts its queue thread, it runs where the link's settles beside
            // a SCHED_FIFO 70 driver.
            if (sender == Sender::rawSendRealtime)
                QueueThreadScheduling::start (*rawSender);
            else
                rawSender->startThread (juce::Thread::Priority::high);

            connected = rawSender->isConnected();
        }
        else if (sender == Sender::linkOrdinaryQueue)
        {
            const ScopedNoRealtimeRights ordinaryThreadsOnly;
            processor = BenchSupport::makePreparedProcessor (receiver.getPort(), sampleRate, blockSize);
        }
        else
        {
            processor = BenchSupport::makePreparedProcessor (receiver.getPort(), sampleRate, blockSize);
        }

        if (processor != nullptr)
            connected = BenchSupport::pumpUntil ([&] { return processor->appLink->isConnected(); }, 10.0);

        into.connected = into.connected && connected;

        if (! connected)
            return;

        BenchSupport::pumpFor (50);

        juce::AudioBuffer<float> host (2, blockSize);
        BenchSupport::fillWithNoise (host, blockSize);
        juce::MidiBuffer midi;

        // The raw sender does on the audio thread what processBlock does: copy the block and push it.
        auto process = [&] {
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

        const ProcessStats::OtherLoad otherLoad;
        const auto driver = PeriodicDriver::run (blockSize / sampleRate, numBlocks,
                                                 PeriodicDriver::priorityFor (realtime), [&] (juce::int64 i) {
            host.setSample (0, 0, (float) i);
            host.setSample (1, 0, (float) i);
            started[(size_t) i] = ProcessStats::monotonicNanoseconds();
            process();
        });

        // The link's queue thread has settled beside the driving thread by now.
        const auto senderScheduling = ThreadSchedulings::describe (
            ThreadSchedulings::threadsNamed (isLink (sender) ? "Tambrello link" : "Raw sender"));

        const auto load = otherLoad.percentOfACore();
        receiver.waitForFrames (numBlocks, 5000);

        for (size_t i = 0; i < (size_t) numBlocks; ++i)
            if (arrived[i] != 0)
                into.microseconds.add ((double) (arrived[i] - started[i]) * 1.0e-3);

        into.sent += numBlocks;
        into.received += receiver.getNumFrames();
        into.missedPeriods += driver.missedPeriods;
        into.worstWakeLatenessMicroseconds =
            juce::jmax (into.worstWakeLatenessMicroseconds, driver.worstWakeLatenessMicroseconds);
        into.driverRealtime = into.driverRealtime && driver.realtime;
        into.receiverRealtime = into.receiverRealtime && receiverRealtime;
        into.otherLoad = (into.otherLoad * into.rounds + load) / (into.rounds + 1);
        into.senderScheduling = senderScheduling;
        ++into.rounds;
    }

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
           "ordinary thread. The raw-send rows stream the same frames through the same queue and thread with one\n"
           "plain send() per block and nothing else: what this machine costs a link of this design, whatever its\n"
           "code; once on an ordinary thread and once at the real-time priority the link's queue thread takes\n"
           "beside this driver. The senders take turns in "
        << options.latencyRounds
        << " rounds, so that a noisy "
           "stretch of the machine\nfalls on all of them; each row pools its rounds. \"held back\" counts frames "
           "that arrived a whole block\nperiod or more after their block began.\n"
        << std::endl;

    const std::vector<Sender> senders { Sender::link, Sender::linkOrdinaryQueue, Sender::rawSend,
                                        Sender::rawSendRealtime };
    const std::vector<int> blockSizes { 64, 512 };
    std::map<std::pair<int, Sender>, LatencyRun> runs;

    for (int round = 0; round < options.latencyRounds; ++round)
        for (auto blockSize : blockSizes)
            for (auto sender : senders)
            {
                // The longer block gets twice the time so that its high percentiles rest on enough blocks.
                const auto seconds = options.latencySeconds * (blockSize == 512 ? 2.0 : 1.0) / options.latencyRounds;
                measure (runs[{ blockSize, sender }], blockSize, seconds, options.realtime, sender);
            }

    TextTable table ({ "block", "sender", "thread", "blocks", "received", "median", "p99", "p99.9", "max",
                       "median vs raw", "p99 vs raw", "held back", ">= 40 ms", "missed periods", "worst late wake-up",
                       "SCHED_FIFO", "other processes" });

    for (auto blockSize : blockSizes)
    {
        const auto& reference = runs[{ blockSize, Sender::rawSend }].microseconds;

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

        if (! link.connected || ! runs[{ blockSize, Sender::rawSend }].connected)
            continue;

        const auto& m = link.microseconds;
        const auto label = "latency " + std::to_string (blockSize) + " samples";

        context.goals.add (label + ": median under 100 us", TextTable::number (m.median(), 1) + " us",
                           m.median() < 100.0);
        context.goals.add (label + ": p99 under 500 us", TextTable::number (m.percentile (99.0), 1) + " us",
                           m.percentile (99.0) < 500.0);
        // The link against the raw send on a thread scheduled as its queue thread is (what its own
        // code costs), and against one on an ordinary thread (what its real-time class costs too).
        for (auto rawSender : { Sender::rawSendRealtime, Sender::rawSend })
        {
            const auto& raw = runs[{ blockSize, rawSender }].microseconds;
            context.goals.add (label + ": median and p99 within 1.3x of the " + describe (rawSender),
                               ratio (m.median(), raw.median()) + ", "
                                   + ratio (m.percentile (99.0), raw.percentile (99.0)),
                               m.median() <= 1.3 * raw.median() && m.percentile (99.0) <= 1.3 * raw.percentile (99.0));
        }
        context.goals.add (label + ": no frame waits for Nagle (>= 40 ms)",
                           TextTable::count ((long long) m.countAtLeast (nagleDelayMicroseconds)) + " frames, max "
                               + TextTable::number (m.max(), 0) + " us",
                           m.countAtLeast (nagleDelayMicroseconds) == 0 && link.received == link.sent);
    }

    table.print (std::cout);
}

void runLatencyUnderLoadSection (BenchContext& context)
{
    BenchSupport::printHeading ("End-to-end latency while other processes keep every core busy (microseconds)");

    const auto cores = (int) ::sysconf (_SC_NPROCESSORS_ONLN);
    std::cout
        << "As above, while " << cores
        << " other processes spin at ordinary priority, one per core. The link's queue\n"
           "thread as the plug-in starts it (SCHED_RR 69 where the process may use real-time scheduling), and,\n"
           "for comparison, in a process without that right (an ordinary thread). The receiver stands in for an\n"
           "application that takes its audio in real time: its thread runs at SCHED_FIFO 60, so that the figures\n"
           "show the plug-in's side (an ordinary receiver thread waits behind the spinning processes itself).\n"
        << std::endl;

    TextTable table ({ "block", "queue thread", "receiver", "blocks", "received", "median", "p99", "p99.9", "max",
                       "missed periods", "SCHED_FIFO", "other processes" });

    for (auto queueRealtime : { true, false })
        for (auto blockSize : { 64, 512 })
        {
            const auto seconds = context.options.latencySeconds * (blockSize == 512 ? 2.0 : 1.0);

            LatencyRun run;

            {
                const CpuBurner burner (cores);
                measure (run, blockSize, seconds, context.options.realtime,
                         queueRealtime ? Sender::link : Sender::linkOrdinaryQueue, true);
            }

            const auto label = std::to_string (blockSize) + " samples";
            const auto how = queueRealtime ? "real-time" : "ordinary";

            if (! run.connected)
            {
                table.addRow ({ label, how, "", "link never connected" });
                continue;
            }

            const auto& m = run.microseconds;
            table.addRow ({ label, how, run.receiverRealtime ? "SCHED_FIFO 60" : "ordinary",
                            TextTable::count (run.sent), TextTable::count (run.received),
                            TextTable::number (m.median(), 1), TextTable::number (m.percentile (99.0), 1),
                            TextTable::number (m.percentile (99.9), 1), TextTable::number (m.max(), 1),
                            TextTable::count (run.missedPeriods), run.driverRealtime ? "yes" : "no",
                            TextTable::number (run.otherLoad, 0) + "% of a core" });

            if (queueRealtime)
                context.goals.add ("latency " + label + " with every core busy elsewhere: p99 under 500 us",
                                   TextTable::number (m.percentile (99.0), 1) + " us ("
                                       + TextTable::count (run.received) + " of " + TextTable::count (run.sent)
                                       + " frames)",
                                   m.percentile (99.0) < 500.0 && run.received == run.sent);
        }

    table.print (std::cout);
}
