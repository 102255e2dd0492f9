/*
 * Measures how the plug-in streams beside a processor without a link and, in smaller cases, beside
 * a reference link, then prints the figures and judges them against goals. runStreamingSection
 * walks the cases and rounds and hands runOnce one Streamed per kind, which gathers that kind's
 * rounds; the finished results go to describe for the table and to addGoals for the verdicts.
 * Thread counts and CPU are process-wide, so runs must follow one another, and each waits for its
 * own threads to go before the next takes its baseline.
 */
#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tools/bench/InstanceRuns.h"
#include "tools/bench/TextTable.h"
#include "tools/bench/ThreadSchedulings.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ProcessStats.h"

#include <iostream>

namespace
{
    using InstanceRuns::Kind;

    constexpr double sampleRate = 48000.0;

    // A sender thread per instance is compared up to this many instances; beyond, the reference
    // link's own threads would be all the machine measures.
    constexpr int largestReferenceCase = 64;

    /** What the runs of one kind measured in one case, pooled over the rounds. */
    struct Streamed
    {
        InstanceRuns::Totals totals;
        // Summed over the rounds; both stay 0 for the linkless kind, which sends nothing to the
        // receiver.
        juce::int64 sent = 0, received = 0;
        // threadsAdded and connected keep the largest figure of the rounds: 5, 6 and 5 threads
        // show as 6.
        int threadsAdded = 0, connected = 0, instances = 0;
        // Overwritten by each linked run, so the table shows the last round's.
        std::string senderScheduling;
    };

    /** Waits until every frame sent has arrived, or until none has arrived for half a second. */
    juce::int64 waitForFrames (const LoopbackListener& receiver, juce::int64 sent)
    {
        // No count can equal -1, so the first test cannot mistake a receiver that has nothing yet
        // for one that has stalled.
        auto lastCount = (juce::int64) -1;
        const auto deadline = ProcessStats::monotonicSeconds() + 15.0;

        // With 1000 sent and 900 received on entry, 960 after one pause and still 960 after the
        // next, the loop ends there and 960 is returned. The deadline bounds the wait when frames
        // keep trickling in.
        while ((juce::int64) receiver.getNumFrames() < sent && (juce::int64) receiver.getNumFrames() != lastCount
               && ProcessStats::monotonicSeconds() < deadline)
        {
            lastCount = (juce::int64) receiver.getNumFrames();
            BenchSupport::pumpFor (500);
        }

        return (juce::int64) receiver.getNumFrames();
    }

    // One round of one kind: connect, drive, count what arrived, destroy. It adds to what earlier
    // rounds left in the Streamed it is given.
    void runOnce (Streamed& into, Kind kind, const StreamingCase& c, double seconds, bool realtime)
    {
        // A new receiver per run starts its frame count afresh, so that count compares directly
        // with what this run sent. Declared before the instances, it also outlives them.
        LoopbackListener receiver (LoopbackListener::Behaviour::countFrames, 0,
                                   [] (int, const juce::uint8*, size_t) {});
        // Threads the receiver has started by the end of this pause fall into the baseline below
        // instead of being charged to the instances.
        BenchSupport::pumpFor (50);

        const auto threadsBefore = ProcessStats::countThreads();
        auto instances = InstanceRuns::make (kind, c.instances, receiver.getPort(), sampleRate, c.blockSize);
        const auto linked = kind != Kind::linkless;

        // The run goes ahead after 30 s even if some links are still unconnected; the frame counts
        // compared in addGoals then tell.
        if (linked)
            BenchSupport::pumpUntil ([&] { return InstanceRuns::countConnected (instances) == c.instances; }, 30.0);

        // Lets every connectionMade run, which retires what only connecting needed.
        BenchSupport::pumpFor (300);

        into.instances = c.instances;
        into.connected = juce::jmax (into.connected, InstanceRuns::countConnected (instances));
        into.threadsAdded = juce::jmax (into.threadsAdded, ProcessStats::countThreads() - threadsBefore);

        const auto run = InstanceRuns::drive (instances, sampleRate, c.blockSize, seconds, realtime, &receiver);
        // The period in microseconds: 480 samples at 48 kHz give 480 / 48000 * 1e6 = 10000.
        into.totals.add (run, c.blockSize / sampleRate * 1.0e6);

        // The threads that send have settled beside the driving thread by now.
        if (linked)
            into.senderScheduling = ThreadSchedulings::describe (
                ThreadSchedulings::threadsNamed (kind == Kind::plugin ? "Tambrello link" : "Raw sender"));

        if (linked)
        {
            // One frame is expected per instance and period: 1000 periods of 16 instances make
            // 16000.
            const auto sent = run.driver.periods * c.instances;
            into.sent += sent;
            into.received += waitForFrames (receiver, sent);
        }

        // The instances live until the frames are counted, so the links can go on delivering while
        // waitForFrames pumps.
        instances.clear();
        // Threads lingering into the next run's baseline would hide new ones: with 4 leftovers
        // counted there and gone later, that run's threadsAdded would read 4 too low.
        BenchSupport::pumpUntil ([&] { return ProcessStats::countThreads() <= threadsBefore; }, 5.0);
    }

    std::string perPeriod (juce::int64 calls, juce::int64 periods)
    {
        // A run without periods divides by 1 instead of 0; 3 calls in 2 periods give "1.50".
        return TextTable::number ((double) calls / (double) juce::jmax ((juce::int64) 1, periods), 2);
    }

    // The cells must keep the order of the headings in runStreamingSection, since the table
    // matches them by position alone. Columns about sending show a dash for the linkless kind.
    std::vector<std::string> describe (Kind kind, const Streamed& s)
    {
        const auto& t = s.totals;
        const auto linked = kind != Kind::linkless;

        return { InstanceRuns::describe (kind),
                 TextTable::number (t.periodWork.median(), 1) + " us",
                 TextTable::number (t.periodWork.percentile (99.0), 1) + " us",
                 TextTable::number (t.periodWork.percentile (99.9), 0) + " us",
                 TextTable::number (t.cpuPerSecond(), 4),
                 TextTable::number (t.receiverCpu / juce::jmax (1.0e-9, t.seconds), 4),
                 std::to_string (s.threadsAdded),
                 perPeriod (t.systemCalls, t.periods),
                 perPeriod (t.futexCalls, t.periods),
                 linked ? TextTable::count (s.received) + " / " + TextTable::count (s.sent) : "-",
                 linked ? std::to_string (s.connected) : "-",
                 TextTable::count (t.missedPeriods) + " of " + TextTable::count (t.periods),
                 TextTable::count (t.periodsOutworked),
                 linked ? s.senderScheduling : "-" };
    }

    std::string ratio (double value, double reference)
    {
        // The floor keeps the text finite when the reference is 0; 12 against 4 reads "3.00x".
        return TextTable::number (value / juce::jmax (1.0e-9, reference), 2) + "x";
    }

    // The reference link's presence decides which goals apply: ratios and thread count with it,
    // missed periods without it. Both sets need the linkless results.
    void addGoals (GoalReport& goals, const StreamingCase& c, std::map<Kind, Streamed>& results)
    {
        const auto what = std::to_string (c.instances) + " x " + std::to_string (c.blockSize) + " streaming: ";
        const auto& plugin = results[Kind::plugin];
        const auto& linkless = results[Kind::linkless];

        // Requiring something sent keeps a run of 0 of 0 frames from passing.
        goals.add (what + "every frame sent received",
                   TextTable::count (plugin.received) + " of " + TextTable::count (plugin.sent),
                   plugin.sent > 0 && plugin.received == plugin.sent);

        // Asked with count(), because operator[] would insert an empty entry and make the
        // reference seem to have run. A case of 65 instances takes the other branch.
        if (results.count (Kind::referenceLink) != 0)
        {
            const auto& reference = results[Kind::referenceLink];
            // Medians of 40 us against 5 us give 8.0, which still passes; 41 us gives 8.2 and
            // fails.
            const auto workRatio = plugin.totals.periodWork.median() / linkless.totals.periodWork.median();
            // The limit is inclusive here too: 0.1 against 0.4 CPU-s/s is 0.25 and passes.
            const auto cpuRatio = plugin.totals.cpuPerSecond() / reference.totals.cpuPerSecond();

            goals.add (what + "audio thread's median work per period within 8x of the plug-in without a link",
                       ratio (plugin.totals.periodWork.median(), linkless.totals.periodWork.median()) + " ("
                           + TextTable::number (plugin.totals.periodWork.median(), 1) + " vs "
                           + TextTable::number (linkless.totals.periodWork.median(), 1) + " us)",
                       workRatio <= 8.0);
            goals.add (what + "process CPU at most a quarter of the reference link's",
                       ratio (plugin.totals.cpuPerSecond(), reference.totals.cpuPerSecond()) + " ("
                           + TextTable::number (plugin.totals.cpuPerSecond(), 4) + " vs "
                           + TextTable::number (reference.totals.cpuPerSecond(), 4) + " CPU-s/s)",
                       cpuRatio <= 0.25);
            // An absolute limit, the same for 1 instance as for 64, so a link that adds threads
            // per instance fails it as the case grows.
            goals.add (what + "at most 8 threads added for all instances", std::to_string (plugin.threadsAdded),
                       plugin.threadsAdded <= 8);
        }
        else
        {
            // Raw counts are compared, as both kinds are driven for the same seconds and rounds;
            // equal counts pass.
            goals.add (what + "no more missed periods than the plug-in without a link",
                       TextTable::count (plugin.totals.missedPeriods) + " vs "
                           + TextTable::count (linkless.totals.missedPeriods) + " of "
                           + TextTable::count (plugin.totals.periods),
                       plugin.totals.missedPeriods <= linkless.totals.missedPeriods);
        }
    }
}

void runStreamingSection (BenchContext& context)
{
    const auto& options = context.options;

    BenchSupport::printHeading (
        "Streaming: N instances on one audio thread, stereo 48 kHz, one receiver reading everything");
    // This text restates facts set elsewhere, such as the half second in waitForFrames and the
    // thread names in runOnce, and must change with them.
    std::cout
        << "One driving thread" << (options.realtime ? " (SCHED_FIFO 70 when allowed)" : "")
        << " calls processBlock for every instance once per period and sleeps\nuntil the next one, as a DAW drives "
           "them; "
        << options.streamingSeconds << " s per run, " << options.streamingRounds
        << " rounds in which the kinds take turns (the order reversed\nevery other round). The instances: the "
           "plug-in, streaming to an in-process loopback receiver that reads\neverything; a processor without a "
           "link (same buses, parameter and channel clearing); and, up to "
        << largestReferenceCase
        << "\ninstances, a reference link: that processor with a sender thread of its own per instance (SCHED_RR 69),\n"
           "woken by one eventfd write per block (tools/bench/ReferenceLinkProcessor). \"work\" is the driving "
           "thread's\ntime for one period's processBlock calls, pooled over the rounds. CPU is the whole process's "
           "(getrusage)\nless the receiver's thread, in CPU-seconds per second. Threads added: the process's threads "
           "once every\nlink is connected, less those before the instances. System calls are the driving thread's "
           "during the work,\nas the kernel counts them. Frames received once none has arrived for half a second "
           "after the last period.\nSending threads: the scheduling of the threads named \"Tambrello link\" "
           "(the plug-in's) or \"Raw sender\", at the end of the last run.\n"
        << std::endl;

    for (const auto& c : options.streamingCases)
    {
        std::vector<Kind> kinds { Kind::linkless, Kind::plugin };

        if (c.instances <= largestReferenceCase)
            kinds.push_back (Kind::referenceLink);

        // Built anew for each case, so nothing is pooled across cases; operator[] below creates a
        // zeroed Streamed on a kind's first round.
        std::map<Kind, Streamed> results;

        for (int round = 0; round < options.streamingRounds; ++round)
        {
            // A copy, so that reversing it leaves the table's row order in kinds alone.
            auto order = kinds;

            // Rounds alternate between linkless, plugin, reference and reference, plugin,
            // linkless, so a steady drift of the machine does not keep favouring the same kind.
            if (round % 2 == 1)
                std::reverse (order.begin(), order.end());

            for (auto kind : order)
                runOnce (results[kind], kind, c, options.streamingSeconds, options.realtime);
        }

        std::cout << c.instances << " instances x " << c.blockSize << " samples (period "
                  << TextTable::number (c.blockSize / sampleRate * 1.0e6, 0) << " us)\n";

        TextTable table ({ "instances", "work median", "work p99", "work p99.9", "CPU-s/s", "receiver CPU-s/s",
                           "threads added", "system calls/period", "futex/period", "frames received / sent",
                           "connected", "missed periods", "work >= period", "sending threads" });

        for (auto kind : kinds)
            table.addRow (describe (kind, results[kind]));

        table.print (std::cout);

        if (! results[Kind::plugin].totals.systemCallFailure.empty())
            std::cout << "System calls not counted: " << results[Kind::plugin].totals.systemCallFailure << "\n";

        // printThreadGroups takes bare totals, so they are copied out of the Streamed entries.
        std::map<Kind, InstanceRuns::Totals> totals;

        for (auto& [kind, streamed] : results)
            totals[kind] = streamed.totals;

        InstanceRuns::printThreadGroups (totals);
        std::cout << std::endl;
        addGoals (context.goals, c, results);
    }
}
