/*
 * Measures how much a driving thread is held up by the queue threads of the links it feeds.
 * runFeederSection tries three audio priorities, each with the queue threads following their
 * feeder and with them held at a fixed real-time priority. For each pair runCase connects a fresh
 * set of processors to one receiver, drives them for a settling stretch, then times a second run
 * and returns a FeederRun. Only the runs in which the threads follow add a goal, met when no queue
 * thread ranks level with or above the audio thread.
 */
#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tools/bench/PeriodicDriver.h"
#include "tools/bench/TextTable.h"
#include "tools/bench/ThreadSchedulings.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ProcessStats.h"

#include <iostream>
#include <sched.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    // 64 / 48000 s is 1333.3 us, so the third used as the limit for a period's work is 444.4 us.
    constexpr double periodMicroseconds = blockSize / sampleRate * 1.0e6;

    // Where every link's queue thread starts, and where it stayed whatever fed it before it learnt
    // to follow its feeder.
    constexpr int startingQueuePriority = 69;

    // A low real-time priority, as JACK set-ups often give their audio threads.
    constexpr int lowAudioPriority = 10;

    // The periods the links need to see their feeder and settle beside it before the timing starts.
    constexpr juce::int64 settlingPeriods = 200;

    struct FeederCase
    {
        int audioPriority;       // SCHED_FIFO priority of the driving thread; 0: ordinary
        bool queueThreadsFollow; // false: held at RR 69 once settled, as they ran before
    };

    struct FeederRun
    {
        // Stays false when some link failed to connect; the other fields then keep their defaults
        // and mean nothing.
        bool connected = false;
        PeriodicDriver::Result driver;
        std::string queueThreads;
        // Queue threads whose scheduling ranks level with the driving thread or above it; the goal
        // wants 0.
        int queueThreadsNotBelow = 0;
        size_t periodsOverAThird = 0;
        double otherLoad = 0.0;
    };

    FeederRun runCase (const FeederCase& c, int numInstances, double seconds)
    {
        FeederRun run;
        // Outlives the processors, which are declared after it and so destroyed first.
        LoopbackListener receiver (LoopbackListener::Behaviour::countFrames, 0,
                                   [] (int, const juce::uint8*, size_t) {});

        std::vector<std::unique_ptr<TambrelloPluginAudioProcessor>> processors;

        for (int i = 0; i < numInstances; ++i)
            processors.push_back (BenchSupport::makePreparedProcessor (receiver.getPort(), sampleRate, blockSize));

        // One link that fails to connect within 30 s ends the case, since the load would no longer
        // be that of numInstances links.
        run.connected = BenchSupport::pumpUntil ([&] {
            return std::all_of (processors.begin(), processors.end(),
                                [] (auto& p) { return p->appLink->isConnected(); });
        }, 30.0);

        if (! run.connected)
            return run;

        // Lets every connectionMade run, which retires the connect workers.
        BenchSupport::pumpFor (300);

        std::vector<juce::AudioBuffer<float>> blocks;

        for (int i = 0; i < numInstances; ++i)
        {
            blocks.emplace_back (2, blockSize);
            BenchSupport::fillWithNoise (blocks.back(), i);
        }

        juce::MidiBuffer midi;
        // Runs once per period: each instance works on its own noise block, in turn, on the one
        // driving thread, so the period's work is their sum.
        auto processEveryInstance = [&] (juce::int64) {
            for (size_t i = 0; i < processors.size(); ++i)
                processors[i]->processBlock (blocks[i], midi);
        };

        const auto period = blockSize / sampleRate;
        // Untimed: the result is dropped. At 1.333 ms a period, 200 periods take about 267 ms.
        PeriodicDriver::run (period, settlingPeriods, c.audioPriority, processEveryInstance);

        const auto queueThreads = ThreadSchedulings::threadsNamed ("Tambrello link");

        // Has to follow the settling run; held any earlier, the threads could still change their
        // own scheduling on first meeting their feeder.
        if (! c.queueThreadsFollow)
            ThreadSchedulings::setRoundRobin (queueThreads, startingQueuePriority);

        // Created right before the timed run and read right after it, so connecting and settling
        // do not count.
        const ProcessStats::OtherLoad otherLoad;
        run.driver =
            PeriodicDriver::run (period, (juce::int64) (seconds / period), c.audioPriority, processEveryInstance);
        run.otherLoad = otherLoad.percentOfACore();

        // Read after the run while the processors still exist, so it shows what the threads ended
        // up with.
        run.queueThreads = ThreadSchedulings::describe (queueThreads);
        // When real-time priority is refused the driver runs as an ordinary thread, so the
        // comparison takes the policy it really had, not the one asked for.
        const auto driverPolicy = run.driver.realtime ? SCHED_FIFO : SCHED_OTHER;
        run.queueThreadsNotBelow = ThreadSchedulings::countNotBelow (queueThreads, driverPolicy, c.audioPriority);
        run.periodsOverAThird = run.driver.workMicroseconds.countAtLeast (periodMicroseconds / 3.0);
        return run;
    }
}

void runFeederSection (BenchContext& context)
{
    const auto& options = context.options;
    const auto n = options.feederInstances;

    BenchSupport::printHeading ("The audio thread beside " + std::to_string (n)
                                + " links' queue threads (microseconds of work per period)");
    std::cout
        << "One driving thread calls processBlock for " << n
        << " instances once per 1.333 ms period (48 kHz, 64 samples),\n"
           "as a DAW's audio thread runs its inserts, at an ordinary, a low real-time and a high real-time\n"
           "priority; "
        << options.feederSeconds << " s per case after " << settlingPeriods
        << " periods in which the links see who feeds them.\n"
           "The queue threads either follow that thread, as the plug-in does (one step below a real-time\n"
           "feeder, ordinary beside an ordinary one), or are held at SCHED_RR "
        << startingQueuePriority
        << ", as they ran before they followed\ntheir feeder. \"period work\" is the time from the driving thread's "
           "wake-up to the end of the period's\nwork: a queue thread that preempts it lands there. A third of the "
           "period is 444 us.\n"
        << std::endl;

    TextTable table ({ "audio thread", "queue threads", "as run", "not below audio", "work median", "p99", "p99.9",
                       "max", "periods over a third", "missed periods", "worst late wake-up", "other processes" });

    for (auto audioPriority : { 0, lowAudioPriority, PeriodicDriver::audioThreadPriority })
        for (auto follow : { true, false })
        {
            const FeederCase c { audioPriority, follow };
            const auto run = runCase (c, n, options.feederSeconds);
            const auto audio = std::string (audioPriority == 0 ? "ordinary" : "FIFO " + std::to_string (audioPriority));
            const auto how = std::string (follow ? "follow it" : "held at RR 69");

            if (! run.connected)
            {
                table.addRow ({ audio, how, "links never connected" });
                continue;
            }

            const auto& work = run.driver.workMicroseconds;
            // Marks a row whose real-time priority was asked for but refused; an ordinary case,
            // priority 0, never gets the mark.
            table.addRow ({ audio + (audioPriority > 0 && ! run.driver.realtime ? " (not granted)" : ""), how,
                            run.queueThreads, std::to_string (run.queueThreadsNotBelow),
                            TextTable::number (work.median(), 1), TextTable::number (work.percentile (99.0), 1),
                            TextTable::number (work.percentile (99.9), 1), TextTable::number (work.max(), 1),
                            TextTable::count ((long long) run.periodsOverAThird),
                            TextTable::count (run.driver.missedPeriods),
                            TextTable::number (run.driver.worstWakeLatenessMicroseconds, 0) + " us",
                            TextTable::number (run.otherLoad, 0) + "% of a core" });

            // The held threads serve only as a comparison, so they set no goal.
            if (follow)
                context.goals.add (std::to_string (n) + " links beside " + (audioPriority == 0 ? "an " : "a ") + audio
                                       + " audio thread: no queue thread at or above it",
                                   std::to_string (run.queueThreadsNotBelow) + " of " + std::to_string (n) + " ("
                                       + run.queueThreads + ")",
                                   run.queueThreadsNotBelow == 0);
        }

    table.print (std::cout);
}
