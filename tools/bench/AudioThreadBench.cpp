/*
 * Times processBlock against a plain copy of the same stereo block, to show what the plug-in costs
 * a host's audio thread. runAudioThreadSection goes through four cases, two block sizes with and
 * without a receiver, and hands each to timeBlocks, which builds its own processor, runs the
 * timing loop on an audio thread and returns a BlockTimings. The describe helpers turn those
 * samples into table rows, with the copy as the floor that the ratios divide by. Remarks on lost
 * frames, unexpected connections or refused priority are gathered during the runs and printed
 * beneath the table.
 */
#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tests/support/LoopbackListener.h"
#include "tools/bench/PeriodicDriver.h"
#include "tests/support/ProcessStats.h"
#include "tools/bench/SampleSet.h"
#include "tools/bench/TextTable.h"

#include <iostream>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    // The double period keeps fractions: 250 ns comes back as 0.25, where an integer duration
    // would truncate to 0.
    double microsecondsBetween (Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration<double, std::micro> (b - a).count();
    }

    // Builds the cells in the order of the section's table header: six without a floor, eight with
    // one, so the plain copy's own row leaves the two ratio columns unfilled.
    std::vector<std::string> describe (const std::string& name, const SampleSet& s, const SampleSet* floor)
    {
        std::vector<std::string> row { name,
                                       TextTable::count ((long long) s.size()),
                                       TextTable::number (s.median(), 3),
                                       TextTable::number (s.percentile (99.0), 3),
                                       TextTable::number (s.percentile (99.9), 3),
                                       TextTable::number (s.max(), 1) };

        if (floor != nullptr)
        {
            // With a median of 1.2 us over a floor of 0.3 us this cell reads 4.0x; the next
            // divides the two 99.9th percentiles the same way.
            row.push_back (TextTable::number (s.median() / floor->median(), 1) + "x");
            row.push_back (TextTable::number (s.percentile (99.9) / floor->percentile (99.9), 1) + "x");
        }

        return row;
    }

    // Times an empty interval with the same pair of clock reads that brackets each timed call, so
    // its median tells how much of a figure is the clock itself.
    SampleSet measureTimerOverhead (int n)
    {
        SampleSet s;
        s.reserve ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const auto t0 = Clock::now();
            const auto t1 = Clock::now();
            s.add (microsecondsBetween (t0, t1));
        }

        return s;
    }

    /** Waits until the thread is blocked, as the link's thread is between blocks in a host: the
        next push then has to wake it, which is part of what it costs.
    */
    void waitUntilBlocked (int threadId)
    {
        // Sleeps rather than yields: at SCHED_FIFO a yield would keep this CPU from the thread waited for.
        for (int i = 0; i < 10000 && threadId > 0 && ! ProcessStats::isThreadBlocked (threadId); ++i)
            std::this_thread::sleep_for (std::chrono::microseconds (5));
    }

    /** Where the link's frames go: to an in-process receiver that reads as fast as it can, or
        nowhere, nothing listening on the link's port (the desktop application not running).
    */
    enum class Application
    {
        streaming,
        absent
    };

    const char* describe (Application application)
    {
        return application == Application::streaming ? "streaming" : "application absent";
    }

    struct BlockTimings
    {
        SampleSet floor, process;
        // Counts warm-up blocks too, as the receiver does: 100,000 timed blocks end at 101,000
        // sent. A streaming case that still has 0 here never got its connection.
        juce::int64 sent = 0, received = 0;
        bool connected = false, realtime = false;
    };

    /** processBlock and the plain copy, timed alternately in the same conditions: after each block
        the thread waits until the receiver (if any) holds the frame and the link's thread
        sleeps again, as a host's audio thread waits for the next period while the link sends.
    */
    BlockTimings timeBlocks (int blockSize, int numBlocks, bool tryRealtime, Application application)
    {
        BlockTimings t;
        const auto streaming = application == Application::streaming;
        // Declared before the processor, so it is destroyed after it and the link does not outlive
        // its receiver.
        std::unique_ptr<LoopbackListener> receiver;

        if (streaming)
            receiver = std::make_unique<LoopbackListener> (LoopbackListener::Behaviour::countFrames);

        const auto port = streaming ? receiver->getPort() : BenchSupport::findUnusedPort();
        auto processor = BenchSupport::makePreparedProcessor (port, 48000.0, blockSize);

        // Returns with sent still 0, which the caller reads as a link that never connected.
        if (streaming && ! BenchSupport::pumpUntil ([&] { return processor->appLink->isConnected(); }, 10.0))
            return t;

        // Streaming, lets connectionMade run; absent, lets the first connection attempt be refused,
        // as a host's first blocks find it.
        BenchSupport::pumpFor (50);
        // Looked up only now, once the processor exists and its messages have been dispatched. An
        // id that is not positive makes waitUntilBlocked return at once.
        const auto linkThread = ProcessStats::findThreadByName ("Tambrello link");

        juce::AudioBuffer<float> host (2, blockSize), floorCopy (2, blockSize);
        BenchSupport::fillWithNoise (host, blockSize);
        floorCopy.clear();
        juce::MidiBuffer midi;

        // An even count, so the first timed block takes the copy-first branch and an even number
        // of timed blocks splits equally: 100,000 gives 50,000 of each order.
        constexpr int warmUpBlocks = 1000;
        t.floor.reserve ((size_t) numBlocks);
        t.process.reserve ((size_t) numBlocks);

        auto timeCopy = [&] {
            const auto t0 = Clock::now();
            floorCopy.copyFrom (0, 0, host, 0, 0, blockSize);
            floorCopy.copyFrom (1, 0, host, 1, 0, blockSize);
            // Comes before the second clock read, or the compiler could treat the copies as unread
            // and drop them.
            BenchSupport::keepMemory (floorCopy.getReadPointer (1));
            return microsecondsBetween (t0, Clock::now());
        };

        auto timeProcess = [&] {
            const auto t0 = Clock::now();
            processor->processBlock (host, midi);
            return microsecondsBetween (t0, Clock::now());
        };

        // The loop captures this function's locals by reference and t is read straight afterwards,
        // so the call must not return before the loop has finished. Its result tells whether
        // real-time priority was granted.
        t.realtime = PeriodicDriver::runOnAudioThread (PeriodicDriver::priorityFor (tryRealtime), [&] {
            for (int i = 0; i < warmUpBlocks + numBlocks; ++i)
            {
                double copyTime, processTime;

                // Whichever call goes first meets colder caches and a thread that has just woken;
                // swapping the order each block spreads that over both sets.
                if ((i & 1) == 0)
                {
                    copyTime = timeCopy();
                    processTime = timeProcess();
                }
                else
                {
                    processTime = timeProcess();
                    copyTime = timeCopy();
                }

                ++t.sent;

                // Compares totals, not single frames: at the third block it waits for a count of
                // 3. Both waits stand outside the timed calls, so neither adds to a figure.
                if (receiver != nullptr)
                    receiver->waitForFrames (t.sent, 1000);

                waitUntilBlocked (linkThread);

                if (i >= warmUpBlocks)
                {
                    t.floor.add (copyTime);
                    t.process.add (processTime);
                }
            }
        });

        t.connected = processor->appLink->isConnected();

        if (receiver != nullptr)
        {
            receiver->waitForFrames (t.sent, 2000);
            t.received = receiver->getNumFrames();
        }

        return t;
    }
}

// Uses only the options from the context: it adds nothing to the goal table.
void runAudioThreadSection (BenchContext& context)
{
    const auto numBlocks = context.options.audioBlocks;
    const auto realtime = context.options.realtime;

    BenchSupport::printHeading ("Audio-thread cost (microseconds per call, timed one call at a time)");
    std::cout
        << "Each block: the plain copy and processBlock timed back to back (order alternating) on an audio\n"
           "thread"
        << (realtime ? " at SCHED_FIFO priority, as a host runs it" : "")
        << "; then that thread waits until the "
           "receiver has read the frame and the link's thread\nis blocked again, so a push that wakes it "
           "does so every time, as between a host's periods. "
        << numBlocks
        << " timed\nblocks per case after 1,000 "
           "warm-up blocks. Stereo, 48 kHz. Streaming: the link connected to an in-process\nloopback receiver that "
           "reads as fast as it can. Application absent: nothing listens on the link's port\n(bound once by the OS, "
           "then released), so its connection attempts are refused.\n"
        << std::endl;

    const auto overhead = measureTimerOverhead (100000);
    std::cout << "Timer overhead (two steady_clock reads, included in every figure): median "
              << TextTable::number (overhead.median(), 3) << " us, p99 "
              << TextTable::number (overhead.percentile (99.0), 3) << " us\n"
              << std::endl;

    TextTable table ({ "case", "calls", "median", "p99", "p99.9", "max", "median/floor", "p99.9/floor" });
    juce::String notes;

    struct Run
    {
        int blockSize;
        Application application;
    };
    const std::vector<Run> runs { { 64, Application::streaming },
                                  { 512, Application::streaming },
                                  { 64, Application::absent },
                                  { 512, Application::absent } };

    // Starts counting here and is read after the table, so its figure covers all four cases, their
    // setup included.
    const ProcessStats::OtherLoad otherLoad;

    for (auto run : runs)
    {
        const auto t = timeBlocks (run.blockSize, numBlocks, realtime, run.application);
        const auto streaming = run.application == Application::streaming;
        const auto label = "2 x " + std::to_string (run.blockSize) + ", " + describe (run.application);

        if (streaming && t.sent == 0)
        {
            table.addRow ({ "processBlock " + label, "link never connected" });
            continue;
        }

        table.addRow (describe ("plain copy (floor), " + label, t.floor, nullptr));
        table.addRow (describe ("processBlock, " + label, t.process, &t.floor));

        if (streaming && t.received != t.sent)
            notes << "  " << label << ": " << (int) (t.sent - t.received) << " of " << (int) t.sent
                  << " frames not received\n";

        if (! streaming && t.connected)
            notes << "  " << label << ": something listened on the port after all: the link connected\n";

        if (realtime && ! t.realtime)
            notes << "  " << label << ": SCHED_FIFO refused, ran at normal priority\n";
    }

    table.print (std::cout);
    std::cout << "\nOther processes used " << TextTable::number (otherLoad.percentOfACore(), 0)
              << "% of a core meanwhile.\n";

    if (notes.isNotEmpty())
        std::cout << "\n" << notes;
}
