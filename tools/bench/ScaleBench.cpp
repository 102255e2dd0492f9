/*
 * Measures how the link behaves as the number of plug-in instances grows, and prints the results
 * as tables. For each instance count runInstances() starts a receiver, builds and connects the
 * processors, drives them all from one periodic thread, waits for stragglers and tears everything
 * down, taking counts and clock readings between the steps. Each block carries its period number,
 * by which Timeliness, called from the receiver, finds the period's start and judges the frame in
 * time or late. runScaleSection() turns the raw readings into rates and shares, and checks the
 * goals against the last instance count.
 */
#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tests/support/LoopbackListener.h"
#include "tools/bench/PeriodicDriver.h"
#include "tests/support/ProcessStats.h"
#include "tools/bench/RealtimeRights.h"
#include "tools/bench/TextTable.h"

#include <atomic>
#include <cstring>
#include <iostream>
#include <map>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    // A frame that reaches the receiver later than this after its block's period began is of no
    // use to a live listener: it counts as dropped, as one that never arrives does. It is the
    // queue's own bound (100 blocks of 64 samples).
    constexpr double lateAfterMilliseconds = 100.0 * blockSize / sampleRate * 1000.0;

    // How long after the last period frames may still arrive and count (if they are in time).
    constexpr int graceMilliseconds = 1000;

    /** When each period began, and how late each instance's frame of it arrived. Each block carries
        its period's number in its first sample.
    */
    struct Timeliness
    {
        explicit Timeliness (juce::int64 numPeriods)
            : periodStarts (new std::atomic<juce::int64>[(size_t) numPeriods]), periods (numPeriods)
        {
            // Zero stands for a period that has not begun, and frameArrived() ignores frames that
            // name such a period, so every entry has to be cleared before the receiver can call
            // in.
            for (juce::int64 i = 0; i < numPeriods; ++i)
                periodStarts[(size_t) i] = 0;
        }

        // Runs on the receiver's thread while the driving thread is still storing later period
        // starts, hence the atomic entries. The first sample of the first channel follows the 14
        // message header bytes.
        void frameArrived (const juce::uint8* message, size_t size)
        {
            if (size < 14 + sizeof (float))
                return;

            float first;
            std::memcpy (&first, message + 14, sizeof (first));
            // A float holds whole numbers exactly up to 16,777,216, which at 750 periods a second
            // is a run of about six hours. Beyond that neighbouring periods would share a number.
            const auto index = (juce::int64) first;

            // The index comes out of received bytes, so it is checked against the array before it
            // is used. Frames turned away here count neither as in time nor as late, though the
            // receiver's own frame count is kept apart from this one.
            if (index < 0 || index >= periods || periodStarts[(size_t) index] == 0)
                return;

            const auto lateness =
                (double) (ProcessStats::monotonicNanoseconds() - periodStarts[(size_t) index]) * 1.0e-6;

            if (lateness > lateAfterMilliseconds)
                ++late;
            else
                ++inTime;

            // Only the receiver's thread writes it.
            if (lateness > worstMilliseconds.load (std::memory_order_relaxed))
                worstMilliseconds.store (lateness, std::memory_order_relaxed);
        }

        std::unique_ptr<std::atomic<juce::int64>[]> periodStarts;
        const juce::int64 periods;
        std::atomic<juce::int64> inTime { 0 }, late { 0 };
        std::atomic<double> worstMilliseconds { 0.0 };
    };

    // Raw readings of one run. The Before, Running and After values are absolute counts for the
    // whole process and mean something only as differences. missing is taken at the end of the
    // grace time, received after the longer wait that follows, so the two need not add up to sent.
    struct ScaleRun
    {
        int instances = 0;
        int connected = 0, connectedAtEnd = 0;
        double seconds = 0.0;
        juce::int64 sent = 0, received = 0, inTime = 0, late = 0, missing = 0;
        double worstLatenessMs = 0.0;
        PeriodicDriver::Result driver;
        double processCpu = 0.0, receiverCpu = 0.0;
        juce::int64 peakKilobytes = 0;
        int threadsBefore = 0, threadsRunning = 0, threadsAfter = 0;
        int descriptorsBefore = 0, descriptorsRunning = 0, descriptorsAfter = 0;
        double teardownMilliseconds = 0.0;
        int stopOverruns = 0;
        double otherLoad = 0.0;
        std::map<std::string, ProcessStats::ThreadGroupUsage> threadUsageBefore, threadUsageAfter;
    };

    // The names must match the threads' names exactly; one that is not listed appears in the table
    // as it is.
    std::string describeThreadGroup (const std::string& name)
    {
        if (name == "Tambrello link")
            return "link queue threads";
        if (name == "Tambrello read")
            return "link reader threads";
        if (name == "Bench audio")
            return "driving (audio) thread";
        if (name == "Test listener")
            return "receiver thread";
        if (name == "TambrelloBench")
            return "message thread";
        return name;
    }

    // The order of the steps matters: baselines before the processors exist, running counts once
    // they are connected, clocks around the driven periods only, and the final counts after the
    // processors are gone.
    ScaleRun runInstances (int numInstances, double seconds, bool realtime, bool linkMayBeRealtime,
                           const StopOverrunCounter& overruns)
    {
        ScaleRun run;
        run.instances = numInstances;

        // Ten seconds give 10 * 48000 / 64 = 7500 periods; a fraction of a period is cut off.
        const auto numPeriods = (juce::int64) (seconds * sampleRate / blockSize);
        // Declared before the receiver, whose callback refers to it, so that it is destroyed after
        // the receiver. The processors come later still and are therefore destroyed first on every
        // way out.
        Timeliness timeliness (numPeriods);

        LoopbackListener receiver (
            LoopbackListener::Behaviour::countFrames, 0,
            [&timeliness] (int, const juce::uint8* message, size_t size) { timeliness.frameArrived (message, size); });
        BenchSupport::pumpFor (50);

        // The receiver is already up at this point, so its listening thread belongs to the
        // baseline and is not charged to the instances.
        run.threadsBefore = ProcessStats::countThreads();
        run.descriptorsBefore = ProcessStats::countOpenDescriptors();
        const auto overrunsBefore = overruns.getNumStopOverruns();
        ProcessStats::resetPeakMemory();

        std::vector<std::unique_ptr<TambrelloPluginAudioProcessor>> processors;

        {
            // Lives only as long as this block: the link threads are started without real-time
            // rights, while the driving thread, started further down, can still ask for its own
            // priority.
            std::unique_ptr<ScopedNoRealtimeRights> ordinaryThreadsOnly;

            if (! linkMayBeRealtime)
                ordinaryThreadsOnly = std::make_unique<ScopedNoRealtimeRights>();

            for (int i = 0; i < numInstances; ++i)
                processors.push_back (BenchSupport::makePreparedProcessor (receiver.getPort(), sampleRate, blockSize));
        }

        auto countConnected = [&] {
            return (int) std::count_if (processors.begin(), processors.end(),
                                        [] (auto& p) { return p->appLink->isConnected(); });
        };

        // Gives up after 30 seconds and goes on with whatever has connected. The shortfall shows
        // in the table, and the goal of zero dropped frames needs all instances connected.
        BenchSupport::pumpUntil ([&] { return countConnected() == numInstances; }, 30.0);
        run.connected = countConnected();

        // Lets every connectionMade run, which retires the connect workers.
        BenchSupport::pumpFor (300);

        run.threadsRunning = ProcessStats::countThreads();
        run.descriptorsRunning = ProcessStats::countOpenDescriptors();

        // Built before the clocks are read, so that neither the allocation nor the noise counts as
        // CPU time of the run.
        std::vector<juce::AudioBuffer<float>> blocks;

        for (int i = 0; i < numInstances; ++i)
        {
            blocks.emplace_back (2, blockSize);
            BenchSupport::fillWithNoise (blocks.back(), i);
        }

        juce::MidiBuffer midi;

        const auto wallStart = ProcessStats::monotonicSeconds();
        const auto cpuStart = ProcessStats::processCpuSeconds();
        const auto receiverStart = receiver.getThreadCpuSeconds();
        run.threadUsageBefore = ProcessStats::usageByThreadName();
        const ProcessStats::OtherLoad otherLoad;

        run.driver = PeriodicDriver::run (blockSize / sampleRate, numPeriods, PeriodicDriver::priorityFor (realtime),
                                          [&] (juce::int64 period) {
            // Stored before any instance sends, because a frame arriving while the entry is still
            // zero would be ignored. All instances share this start, so the lateness of the last
            // one includes the work done for those before it.
            timeliness.periodStarts[(size_t) period] = ProcessStats::monotonicNanoseconds();

            for (size_t i = 0; i < processors.size(); ++i)
            {
                // Written anew each period, just before the call, since the block is reused and
                // must carry the current number.
                blocks[i].setSample (0, 0, (float) period);
                processors[i]->processBlock (blocks[i], midi);
            }
        }, [&] { run.threadUsageAfter = ProcessStats::usageByThreadName(); }); // while the driving thread still lives
        // These readings are taken before the waiting below, so the rates cover the driven periods
        // and not the idle time after them.
        run.otherLoad = otherLoad.percentOfACore();
        run.seconds = ProcessStats::monotonicSeconds() - wallStart;
        run.processCpu = ProcessStats::processCpuSeconds() - cpuStart;
        run.receiverCpu = receiver.getThreadCpuSeconds() - receiverStart;
        run.sent = numPeriods * numInstances;

        // What has not arrived shortly after the last period never will, in time for a listener.
        BenchSupport::pumpUntil ([&] { return (juce::int64) receiver.getNumFrames() >= run.sent; },
                                 graceMilliseconds / 1000.0);
        // Copied before the longer wait, so a frame that turns up during it still counts as
        // missing here and only adds to received.
        run.inTime = timeliness.inTime.load();
        run.late = timeliness.late.load();
        run.missing = run.sent - (juce::int64) receiver.getNumFrames();
        run.worstLatenessMs = timeliness.worstMilliseconds.load();

        // Whatever was still queued arrives now; a frame that never arrives was lost on the way.
        auto lastCount = (juce::int64) -1;
        const auto deadline = ProcessStats::monotonicSeconds() + 15.0;

        // Ends when all frames are there, when a 500 ms pump brought no new one, or at the
        // deadline. The start value of -1 matches no count, so at least one pump takes place if
        // frames are outstanding.
        while ((juce::int64) receiver.getNumFrames() < run.sent && (juce::int64) receiver.getNumFrames() != lastCount
               && ProcessStats::monotonicSeconds() < deadline)
        {
            lastCount = (juce::int64) receiver.getNumFrames();
            BenchSupport::pumpFor (500);
        }

        run.received = (juce::int64) receiver.getNumFrames();
        // The peak resident memory since the reset near the top, read while the processors still
        // exist.
        run.peakKilobytes = ProcessStats::readStatusKilobytes ("VmHWM");
        run.connectedAtEnd = countConnected();

        const auto teardownStart = ProcessStats::monotonicSeconds();
        processors.clear();
        run.teardownMilliseconds = (ProcessStats::monotonicSeconds() - teardownStart) * 1000.0;

        // Allows threads up to 5 seconds to disappear before counting. A difference from the
        // baseline that remains is shown in the "after teardown" column.
        BenchSupport::pumpUntil ([&] { return ProcessStats::countThreads() <= run.threadsBefore; }, 5.0);
        run.threadsAfter = ProcessStats::countThreads();
        run.descriptorsAfter = ProcessStats::countOpenDescriptors();
        // The counter runs on across instance counts, so only the increase belongs to this run.
        run.stopOverruns = overruns.getNumStopOverruns() - overrunsBefore;
        return run;
    }
}

// Runs the driver alone first, as a floor to compare with, then one run per instance count. Rows
// are gathered in three tables and printed after the last run.
void runScaleSection (BenchContext& context)
{
    const auto& options = context.options;

    BenchSupport::printHeading ("Scale: N instances, stereo 48 kHz 64-sample blocks, real time, one receiver");
    std::cout
        << "One driving thread" << (options.realtime ? " (SCHED_FIFO when allowed)" : "")
        << " calls processBlock for every instance once per 1.333 ms period and sleeps\n"
           "until the next one; "
        << options.scaleSeconds
        << " s per instance count. A missed period is one whose work "
           "ended after the next period began\n(a late wake-up counts as much as slow work).\nCPU is the whole process (getrusage), receiver thread included, "
           "per instance and as % of one core. Link queue threads: "
        << (options.linkMayBeRealtime ? "as the plug-in starts them (real-time where permitted)"
                                      : "ordinary (no real-time rights)")
        << ".\nA frame counts as dropped when it is not at the receiver within 133 ms of its period's start (the\n"
           "queue's own bound, 100 blocks) or has not arrived 1 s after the last period: audio that late is lost to a\n"
           "live listener, whether it was refused by a full queue or held in socket buffers. \"received eventually\"\n"
           "counts every frame that arrived, however late.\n"
        << std::endl;

    TextTable streaming ({ "instances", "connected", "frames sent", "in time", "late", "not there 1 s after", "dropped",
                           "worst lateness", "received eventually", "missed periods", "worst period work",
                           "p99.9 period work", "worst late wake-up", "SCHED_FIFO", "other processes" });

    {
        // The machine's own timing floor: the same driving thread with nothing to do.
        const ProcessStats::OtherLoad otherLoad;
        const auto idle =
            PeriodicDriver::run (blockSize / sampleRate, (juce::int64) (options.scaleSeconds * sampleRate / blockSize),
                                 PeriodicDriver::priorityFor (options.realtime), [] (juce::int64) {});
        streaming.addRow ({ "0 (driver alone)", "", "", "", "", "", "", "", "", TextTable::count (idle.missedPeriods),
                            TextTable::number (idle.workMicroseconds.max(), 0) + " us",
                            TextTable::number (idle.workMicroseconds.percentile (99.9), 0) + " us",
                            TextTable::number (idle.worstWakeLatenessMicroseconds, 0) + " us",
                            idle.realtime ? "yes" : "no",
                            TextTable::number (otherLoad.percentOfACore(), 0) + "% of a core" });
    }
    TextTable resources ({ "instances", "CPU %/instance", "excl. receiver", "receiver %", "peak RSS MB",
                           "threads/instance", "fds/instance", "after teardown", "teardown ms", "stop overruns" });

    TextTable threads (
        { "instances", "thread group", "threads", "CPU % of a core", "per instance", "wake-ups/s per thread" });

    for (auto n : options.instanceCounts)
    {
        const auto run =
            runInstances (n, options.scaleSeconds, options.realtime, options.linkMayBeRealtime, context.overruns);

        // Goes by the groups alive at the second snapshot, so a group that had ended by then gets
        // no row. One that is new since the first snapshot is measured from zero.
        for (auto& [name, after] : run.threadUsageAfter)
        {
            const auto found = run.threadUsageBefore.find (name);
            const auto before = found != run.threadUsageBefore.end() ? found->second : ProcessStats::ThreadGroupUsage();
            const auto cpu = (after.cpuSeconds - before.cpuSeconds) / run.seconds * 100.0;
            // 75,000 switches in 10 seconds over 10 threads give 750 per second each, which is one
            // per block period. The jmax keeps a group with no threads from dividing by zero.
            const auto switches =
                (double) (after.contextSwitches - before.contextSwitches) / run.seconds / juce::jmax (1, after.threads);

            threads.addRow ({ std::to_string (n), describeThreadGroup (name), std::to_string (after.threads),
                              TextTable::number (cpu, 1), TextTable::number (cpu / n, 3),
                              TextTable::number (switches, 0) });
        }

        const auto label = std::to_string (n);
        // Takes in late and missing frames together: 375,000 sent and 374,990 in time make 10
        // dropped, whichever way they were lost.
        const auto dropped = run.sent - run.inTime;
        // 2.5 CPU seconds in a 10 second run with 50 instances come to 2.5 / 10 / 50 * 100 = 0.5%
        // of a core each.
        const auto perInstance = [&] (double cpu) { return cpu / run.seconds / n * 100.0; };

        streaming.addRow (
            { label,
              std::to_string (run.connected)
                  + (run.connectedAtEnd != run.connected ? " (" + std::to_string (run.connectedAtEnd) + " at end)"
                                                         : ""),
              TextTable::count (run.sent), TextTable::count (run.inTime), TextTable::count (run.late),
              TextTable::count (run.missing),
              TextTable::count (dropped) + " ("
                  + TextTable::number (100.0 * (double) dropped / (double) juce::jmax ((juce::int64) 1, run.sent), 2)
                  + "%)",
              TextTable::number (run.worstLatenessMs, 1) + " ms", TextTable::count (run.received),
              TextTable::count (run.driver.missedPeriods),
              TextTable::number (run.driver.workMicroseconds.max(), 0) + " us",
              TextTable::number (run.driver.workMicroseconds.percentile (99.9), 0) + " us",
              TextTable::number (run.driver.worstWakeLatenessMicroseconds, 0) + " us",
              run.driver.realtime ? "yes" : "no", TextTable::number (run.otherLoad, 0) + "% of a core" });

        // The receiver lives in the same process, so its end of each connection is part of the
        // descriptors per instance.
        resources.addRow ({ label, TextTable::number (perInstance (run.processCpu), 3),
                            TextTable::number (perInstance (run.processCpu - run.receiverCpu), 3),
                            TextTable::number (run.receiverCpu / run.seconds * 100.0, 1),
                            TextTable::number ((double) run.peakKilobytes / 1024.0, 1),
                            TextTable::number ((double) (run.threadsRunning - run.threadsBefore) / n, 2),
                            TextTable::number ((double) (run.descriptorsRunning - run.descriptorsBefore) / n, 2),
                            "threads " + std::to_string (run.threadsAfter - run.threadsBefore) + ", fds "
                                + std::to_string (run.descriptorsAfter - run.descriptorsBefore),
                            TextTable::number (run.teardownMilliseconds, 1), std::to_string (run.stopOverruns) });

        // Compares the count, not the position: if the last number also occurs earlier in the
        // list, the goals are added for that run too.
        if (n == options.instanceCounts.back())
        {
            const auto what =
                label + " instances, 64-sample blocks, " + TextTable::number (options.scaleSeconds, 0) + " s: ";
            context.goals.add (what + "zero frames dropped (late > 133 ms or missing)",
                               TextTable::count (dropped) + " of " + TextTable::count (run.sent),
                               dropped == 0 && run.connected == n);
            context.goals.add (what + "no missed block period",
                               TextTable::count (run.driver.missedPeriods) + " of "
                                   + TextTable::count (run.driver.periods),
                               run.driver.missedPeriods == 0);
            // Judged on the whole process, so the receiver's work counts against the goal; the
            // figure without it is shown for information only. Exactly 0.5% does not pass.
            context.goals.add (what + "under 0.5% of a core per instance",
                               TextTable::number (perInstance (run.processCpu), 3) + "% (excl. receiver "
                                   + TextTable::number (perInstance (run.processCpu - run.receiverCpu), 3) + "%)",
                               perInstance (run.processCpu) < 0.5);
        }
    }

    std::cout << "Streaming\n";
    streaming.print (std::cout);
    std::cout << "\nResources\n";
    resources.print (std::cout);
    std::cout << "\nWhere the CPU goes (per thread group, from /proc/self/task: CPU at 10 ms tick resolution,\n"
                 "context switches as wake-ups)\n";
    threads.print (std::cout);
}
