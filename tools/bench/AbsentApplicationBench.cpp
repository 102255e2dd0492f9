#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tools/bench/LinklessProcessor.h"
#include "tools/bench/PeriodicDriver.h"
#include "tools/bench/TextTable.h"
#include "tools/bench/ThreadCpu.h"
#include "tests/support/ProcessStats.h"

#include <iostream>
#include <map>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    /** What the instances are: the plug-in with nothing listening on its link's port, or a
        processor that clears the same channels and has no link at all.
    */
    enum class Instances
    {
        plugin,
        linkless
    };

    const char* describe (Instances kind)
    {
        return kind == Instances::plugin ? "plug-in, application absent" : "linkless processor";
    }

    /** What the runs of one kind of instance measured, pooled over the rounds. */
    struct Totals
    {
        double seconds = 0.0, processCpu = 0.0;
        juce::int64 periods = 0, missedPeriods = 0, periodsOutworked = 0;
        int linksConnected = 0;
        std::map<std::string, ThreadCpu::Group> threadGroups;

        double cpuPerSecond() const { return seconds > 0.0 ? processCpu / seconds : 0.0; }
    };

    /** One real-time run of every instance, one processBlock each per period. */
    struct Run
    {
        double seconds = 0.0, processCpu = 0.0, otherLoad = 0.0;
        PeriodicDriver::Result driver;
        int linksConnected = 0;
        std::map<std::string, ThreadCpu::Group> threadsBefore, threadsAfter;

        /** Periods whose work alone lasted a whole period: missed whenever the thread woke. */
        juce::int64 countOutworked() const
        {
            return (juce::int64) driver.workMicroseconds.countAtLeast (blockSize / sampleRate * 1.0e6);
        }
    };

    std::vector<std::unique_ptr<juce::AudioProcessor>> makeInstances (Instances kind, int count, int port)
    {
        std::vector<std::unique_ptr<juce::AudioProcessor>> instances;

        for (int i = 0; i < count; ++i)
        {
            if (kind == Instances::plugin)
            {
                instances.push_back (BenchSupport::makePreparedProcessor (port, sampleRate, blockSize));
                continue;
            }

            auto linkless = std::make_unique<LinklessProcessor>();
            linkless->setRateAndBufferSizeDetails (sampleRate, blockSize);
            linkless->prepareToPlay (sampleRate, blockSize);
            instances.push_back (std::move (linkless));
        }

        return instances;
    }

    int countConnected (const std::vector<std::unique_ptr<juce::AudioProcessor>>& instances)
    {
        int connected = 0;

        for (auto& instance : instances)
            if (auto* plugin = dynamic_cast<TambrelloPluginAudioProcessor*> (instance.get()))
                if (plugin->appLink != nullptr && plugin->appLink->isConnected())
                    ++connected;

        return connected;
    }

    Run runInstances (Instances kind, int count, double seconds, bool realtime)
    {
        const auto port = BenchSupport::findUnusedPort();
        auto instances = makeInstances (kind, count, port);

        // The links' workers are past their first refused attempts, as in a session that has been
        // open a while without the application.
        BenchSupport::pumpFor (500);

        std::vector<juce::AudioBuffer<float>> blocks;

        for (int i = 0; i < count; ++i)
        {
            blocks.emplace_back (2, blockSize);
            BenchSupport::fillWithNoise (blocks.back(), i);
        }

        juce::MidiBuffer midi;
        Run run;
        double wallEnd = 0.0, cpuEnd = 0.0;

        run.threadsBefore = ThreadCpu::byName();
        const ProcessStats::OtherLoad otherLoad;
        const auto wallStart = ProcessStats::monotonicSeconds();
        const auto cpuStart = ProcessStats::processCpuSeconds();

        run.driver = PeriodicDriver::run (blockSize / sampleRate, (juce::int64) (seconds * sampleRate / blockSize),
                                          PeriodicDriver::priorityFor (realtime), [&] (juce::int64) {
            for (size_t i = 0; i < instances.size(); ++i)
                instances[i]->processBlock (blocks[i], midi);
        }, [&] {
            // Read before the thread usage, whose reading of /proc would count against the instances.
            cpuEnd = ProcessStats::processCpuSeconds();
            wallEnd = ProcessStats::monotonicSeconds();
            run.threadsAfter = ThreadCpu::byName();
        });

        run.otherLoad = otherLoad.percentOfACore();
        run.seconds = wallEnd - wallStart;
        run.processCpu = cpuEnd - cpuStart;
        run.linksConnected = countConnected (instances);
        return run;
    }

    void addTo (Totals& totals, const Run& run)
    {
        totals.seconds += run.seconds;
        totals.processCpu += run.processCpu;
        totals.periods += run.driver.periods;
        totals.missedPeriods += run.driver.missedPeriods;
        totals.periodsOutworked += run.countOutworked();
        totals.linksConnected = juce::jmax (totals.linksConnected, run.linksConnected);

        for (auto& [name, used] : ThreadCpu::difference (run.threadsBefore, run.threadsAfter))
        {
            auto& group = totals.threadGroups[name];
            group.threads = juce::jmax (group.threads, used.threads);
            group.cpuSeconds += used.cpuSeconds;
            group.timesScheduled += used.timesScheduled;
        }
    }

    std::vector<std::string> describeRun (Instances kind, int round, const Run& run)
    {
        const auto& d = run.driver;
        return { describe (kind),
                 std::to_string (round + 1),
                 TextTable::number (run.seconds, 1),
                 TextTable::number (run.processCpu / run.seconds, 4),
                 TextTable::number (run.processCpu / run.seconds * 100.0, 2),
                 TextTable::count (d.missedPeriods) + " of " + TextTable::count (d.periods),
                 TextTable::count (run.countOutworked()),
                 TextTable::number (d.workMicroseconds.median(), 1) + " us",
                 TextTable::number (d.workMicroseconds.percentile (99.9), 0) + " us",
                 TextTable::number (d.workMicroseconds.max(), 0) + " us",
                 TextTable::number (d.worstWakeLatenessMicroseconds, 0) + " us",
                 kind == Instances::plugin ? std::to_string (run.linksConnected) : "",
                 d.realtime ? "yes" : "no",
                 TextTable::number (run.otherLoad, 0) + "% of a core" };
    }

    std::vector<std::string> describeTotals (Instances kind, const Totals& total)
    {
        return { describe (kind),
                 "all",
                 TextTable::number (total.seconds, 1),
                 TextTable::number (total.cpuPerSecond(), 4),
                 TextTable::number (total.cpuPerSecond() * 100.0, 2),
                 TextTable::count (total.missedPeriods) + " of " + TextTable::count (total.periods),
                 TextTable::count (total.periodsOutworked),
                 "",
                 "",
                 "",
                 "",
                 kind == Instances::plugin ? std::to_string (total.linksConnected) : "" };
    }

    std::string describeThreadGroup (const std::string& name)
    {
        if (name == "Tambrello link")
            return "link queue threads";
        if (name == "Bench audio")
            return "driving (audio) thread";

        if (name == std::string ("TambrelloBench") + ThreadCpu::mainThreadSuffix)
            return "message thread";

        // The connect workers' name, "Connection Worker", is longer than the 15 characters Linux
        // keeps, so the kernel refuses it and they keep the name of the thread that started them.
        if (name == "TambrelloBench")
            return "links' connect workers (unnamed)";

        return name;
    }

    void printThreadGroups (const std::map<Instances, Totals>& totals)
    {
        TextTable table ({ "instances", "thread group", "threads", "CPU % of a core", "wake-ups/s per thread" });

        for (auto& [kind, total] : totals)
            for (auto& [name, group] : total.threadGroups)
                table.addRow (
                    { describe (kind), describeThreadGroup (name), std::to_string (group.threads),
                      TextTable::number (group.cpuSeconds / total.seconds * 100.0, 2),
                      TextTable::number ((double) group.timesScheduled / total.seconds / juce::jmax (1, group.threads),
                                         1) });

        std::cout << "\nWhere the CPU goes (per thread name, all rounds: the scheduler's CPU time and the times each\n"
                     "thread was put on a CPU, from /proc/self/task/*/schedstat)\n";
        table.print (std::cout);
    }

    void addGoals (GoalReport& goals, int count, const Totals& plugin, const Totals& linkless)
    {
        const auto what = std::to_string (count) + " instances, 64-sample blocks, application absent: ";
        const auto ratio = plugin.cpuPerSecond() / juce::jmax (1.0e-9, linkless.cpuPerSecond());

        goals.add (what + "process CPU within 1.5x of the linkless processor",
                   TextTable::number (ratio, 2) + "x (" + TextTable::number (plugin.cpuPerSecond(), 4) + " vs "
                       + TextTable::number (linkless.cpuPerSecond(), 4) + " CPU-s/s)",
                   ratio <= 1.5);
        goals.add (what + "no more missed periods than the linkless processor",
                   TextTable::count (plugin.missedPeriods) + " of " + TextTable::count (plugin.periods) + " vs "
                       + TextTable::count (linkless.missedPeriods) + " of " + TextTable::count (linkless.periods),
                   plugin.missedPeriods <= linkless.missedPeriods);
    }
}

void runAbsentApplicationSection (BenchContext& context)
{
    const auto& options = context.options;
    const auto count = options.absentInstances;

    BenchSupport::printHeading ("Application absent: " + std::to_string (count)
                                + " instances, stereo 48 kHz 64-sample blocks, real time");
    std::cout
        << "One driving thread" << (options.realtime ? " (SCHED_FIFO 70 when allowed)" : "")
        << " calls processBlock for every "
           "instance once per 1.333 ms period and\nsleeps until the next one, as a DAW drives them; "
        << options.absentSeconds
        << " s per run. The plug-in's links point at a port nothing listens\n"
           "on (bound once by the OS, then released), so they keep trying to connect and are refused, as when the\n"
           "desktop application is not running. The linkless processor has the same buses, parameter and channel\n"
           "clearing and no link (bench/LinklessProcessor). The two take turns in "
        << options.absentRounds
        << " rounds. "
           "CPU is the whole\nprocess's (getrusage), in CPU-seconds per second, from the driving thread's start to its last period. "
           "A missed period\nis one whose work ended after the next period began (a late wake-up counts as much as "
           "slow work);\n\"work >= period\" counts those whose work alone took a whole period.\n"
        << std::endl;

    TextTable table ({ "instances", "round", "seconds", "CPU-s/s", "% of a core", "missed periods", "work >= period",
                       "median period work", "p99.9 period work", "worst period work", "worst late wake-up",
                       "links connected", "SCHED_FIFO", "other processes" });
    std::map<Instances, Totals> totals;

    for (int round = 0; round < options.absentRounds; ++round)
        for (auto kind : { Instances::linkless, Instances::plugin })
        {
            const auto run = runInstances (kind, count, options.absentSeconds, options.realtime);
            table.addRow (describeRun (kind, round, run));
            addTo (totals[kind], run);
        }

    for (auto& [kind, total] : totals)
        table.addRow (describeTotals (kind, total));

    table.print (std::cout);
    printThreadGroups (totals);
    addGoals (context.goals, count, totals[Instances::plugin], totals[Instances::linkless]);
}
