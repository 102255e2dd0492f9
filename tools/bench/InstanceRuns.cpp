/*
 * Builds sets of processors of one kind, drives a set in real time from a single thread and
 * measures what that costs the process. make creates the set, countConnected tells how many of its
 * links are up, and drive returns a Run that Totals::add pools by kind for printThreadGroups to
 * tabulate. drive takes its readings in pairs around PeriodicDriver::run, the closing ones on the
 * driving thread itself while it still exists. Threads are told apart by name alone, so a thread
 * renamed elsewhere shows up here under its raw name.
 */
#include "tools/bench/InstanceRuns.h"

#include "tools/bench/BenchSupport.h"
#include "tools/bench/LinklessProcessor.h"
#include "tools/bench/ReferenceLinkProcessor.h"
#include "tools/bench/TextTable.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ProcessStats.h"

#include <iostream>

namespace
{
    std::string describeThreadGroup (const std::string& name)
    {
        if (name == "Bench audio")
            return "driving (audio) thread";
        if (name == "Test listener")
            return "receiver thread";
        // The suffix keeps the message thread apart from other threads that carry the plain
        // program name, tested below.
        if (name == std::string ("TambrelloBench") + ThreadCpu::mainThreadSuffix)
            return "message thread";

        // A thread whose name is longer than the 15 characters Linux keeps is refused it, and keeps
        // the name of the thread that started it.
        if (name == "TambrelloBench")
            return "unnamed threads started by the message thread";

        return name;
    }
}

const char* InstanceRuns::describe (Kind kind)
{
    switch (kind)
    {
        case Kind::linkless:      return "without a link";
        case Kind::plugin:        return "plug-in";
        case Kind::referenceLink: return "reference link";
    }

    return "";
}

InstanceRuns::Instances InstanceRuns::make (Kind kind, int count, int port, double sampleRate, int blockSize)
{
    Instances instances;

    for (int i = 0; i < count; ++i)
    {
        if (kind == Kind::plugin)
        {
            instances.push_back (BenchSupport::makePreparedProcessor (port, sampleRate, blockSize));
            continue;
        }

        std::unique_ptr<juce::AudioProcessor> instance;

        if (kind == Kind::referenceLink)
            instance = std::make_unique<ReferenceLinkProcessor> (port);
        else
            instance = std::make_unique<LinklessProcessor>();

        // JUCE's prepareToPlay does not store these values in the base class, so they are set
        // first for getSampleRate() and getBlockSize() to answer with them.
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
        instances.push_back (std::move (instance));
    }

    return instances;
}

int InstanceRuns::countConnected (const Instances& instances)
{
    int connected = 0;

    for (auto& instance : instances)
    {
        // A linkless instance matches neither cast and adds nothing, so a set of that kind yields
        // 0.
        if (auto* plugin = dynamic_cast<TambrelloPluginAudioProcessor*> (instance.get()))
            connected += plugin->getAppLink() != nullptr && plugin->getAppLink()->isConnected() ? 1 : 0;
        else if (auto* reference = dynamic_cast<ReferenceLinkProcessor*> (instance.get()))
            connected += reference->isConnected() ? 1 : 0;
    }

    return connected;
}

InstanceRuns::Run InstanceRuns::drive (Instances& instances, double sampleRate, int blockSize, double seconds,
                                       bool realtime, const LoopbackListener* receiver)
{
    std::vector<juce::AudioBuffer<float>> blocks;

    for (size_t i = 0; i < instances.size(); ++i)
    {
        blocks.emplace_back (2, blockSize);
        BenchSupport::fillWithNoise (blocks.back(), (int) i);
    }

    juce::MidiBuffer midi;
    Run run;
    double wallEnd = 0.0, cpuEnd = 0.0, receiverEnd = 0.0;

    // The per-thread snapshot comes before the process readings, so that its own cost stays out of
    // processCpu.
    run.threadsBefore = ThreadCpu::byName();
    const ProcessStats::OtherLoad otherLoad;
    const auto wallStart = ProcessStats::monotonicSeconds();
    const auto cpuStart = ProcessStats::processCpuSeconds();
    const auto receiverStart = receiver != nullptr ? receiver->getThreadCpuSeconds() : 0.0;

    // The period count is cut to a whole number: 10 s at 48000 Hz in blocks of 512 makes 937.5, so
    // 937 periods run. Rates are therefore worked out from the measured wall time, not from the
    // seconds asked for.
    run.driver = PeriodicDriver::run (blockSize / sampleRate, (juce::int64) (seconds * sampleRate / blockSize),
                                      PeriodicDriver::priorityFor (realtime), [&] (juce::int64) {
        for (size_t i = 0; i < instances.size(); ++i)
            instances[i]->processBlock (blocks[i], midi);
    }, [&] {
        // Read before the thread usage, whose reading of /proc would count against the instances.
        cpuEnd = ProcessStats::processCpuSeconds();
        wallEnd = ProcessStats::monotonicSeconds();
        receiverEnd = receiver != nullptr ? receiver->getThreadCpuSeconds() : 0.0;
        run.threadsAfter = ThreadCpu::byName();
    });

    run.otherLoad = otherLoad.percentOfACore();
    run.seconds = wallEnd - wallStart;
    run.processCpu = cpuEnd - cpuStart;
    run.receiverCpu = receiverEnd - receiverStart;
    return run;
}

void InstanceRuns::Totals::add (const Run& run, double periodMicroseconds)
{
    seconds += run.seconds;
    processCpu += run.processCpu;
    receiverCpu += run.receiverCpu;
    periods += run.driver.periods;
    missedPeriods += run.driver.missedPeriods;
    // Counts periods whose work alone filled the period, whereas missedPeriods also takes in late
    // wake-ups. With a period of 1333 us, waking 1000 us late and working 500 us misses the
    // deadline (1500 > 1333) but is not outworked.
    periodsOutworked += (juce::int64) run.driver.workMicroseconds.countAtLeast (periodMicroseconds);
    systemCalls += run.driver.systemCalls.all;
    futexCalls += run.driver.systemCalls.futex;

    // The first reason is kept; later runs do not overwrite it.
    if (systemCallFailure.empty())
        systemCallFailure = run.driver.systemCallFailure;

    periodWork.addAll (run.driver.workMicroseconds);

    for (auto& [name, used] : ThreadCpu::difference (run.threadsBefore, run.threadsAfter))
    {
        auto& group = threadGroups[name];
        // Runs follow one another, so the thread count is the largest seen in one run while CPU
        // time and wake-ups add up: two runs with 8 threads each stay 8 threads.
        group.threads = juce::jmax (group.threads, used.threads);
        group.cpuSeconds += used.cpuSeconds;
        group.timesScheduled += used.timesScheduled;
    }
}

void InstanceRuns::printThreadGroups (const std::map<Kind, Totals>& totals)
{
    TextTable table ({ "instances", "thread group", "threads", "CPU % of a core", "wake-ups/s per thread" });

    // CPU is for the whole group, wake-ups for one thread of it: 0.5 CPU-seconds and 20000
    // wake-ups by 4 threads over 10 s give 5% of a core and 500 per second. jmax keeps a group
    // with no threads from dividing by zero.
    for (auto& [kind, total] : totals)
        for (auto& [name, group] : total.threadGroups)
            table.addRow ({ describe (kind), describeThreadGroup (name), std::to_string (group.threads),
                            TextTable::number (group.cpuSeconds / total.seconds * 100.0, 2),
                            TextTable::number (
                                (double) group.timesScheduled / total.seconds / juce::jmax (1, group.threads), 1) });

    std::cout << "\nWhere the CPU goes (per thread name, all rounds: the scheduler's CPU time and the times each\n"
                 "thread was put on a CPU, from /proc/self/task/*/schedstat)\n";
    table.print (std::cout);
}
