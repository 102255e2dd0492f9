/*
 * Times the destruction of single links and checks whether many replacements leave threads or
 * descriptors behind. The first part runs three helpers, for a receiver that reads, is absent or
 * stalls, and turns the milliseconds each returns into a table row and a goal. The second part
 * prepares one processor over and over and compares process-wide counts from before it existed,
 * before the loop, after settling and after release. Overruns are differences of one running
 * counter, so the cases must run one after another.
 */
#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ProcessStats.h"
#include "tools/bench/SampleSet.h"
#include "tools/bench/TextTable.h"

#include <iostream>

namespace
{
    // Clears the caller's own pointer through the reference; a copy would leave the caller holding
    // the link. The time covers the destructor only if no other reference remains.
    double millisecondsToDestroy (AppLink::Ptr& link)
    {
        const auto start = ProcessStats::monotonicSeconds();
        link = nullptr;
        return (ProcessStats::monotonicSeconds() - start) * 1000.0;
    }

    void pushBlocks (AppLink& link, int count, int numSamples)
    {
        // Silent stereo floats: 65536 samples take 2 * 65536 * 4 = 524288 bytes, the 512 kB that
        // destroyWhileReceiverStalls reckons with.
        juce::AudioBuffer<float> block (2, numSamples);
        block.clear();

        for (int i = 0; i < count; ++i)
            link.push (block, 2);
    }

    SampleSet destroyWhileConnected (int repeats)
    {
        SampleSet s;
        // One receiver serves all the repeats, so its frame count runs on from link to link.
        LoopbackListener receiver (LoopbackListener::Behaviour::countFrames);

        for (int i = 0; i < repeats; ++i)
        {
            AppLink::Ptr link (new AppLink (48000, 512, receiver.getPort()));

            // A link that does not connect in 10 s gives no sample, so the set can be smaller than
            // repeats; the table's "links" column shows the real size.
            if (! BenchSupport::pumpUntil ([&] { return link->isConnected(); }, 10.0))
                continue;

            // The count to wait for is relative: with 30 frames from earlier links, this one waits
            // for 40.
            const auto before = receiver.getNumFrames();
            pushBlocks (*link, 10, 512);
            receiver.waitForFrames (before + 10, 2000);
            // Pauses of 0 to 4 ms in turn (2 ms at i = 7) vary the moment at which the link goes.
            BenchSupport::pumpFor (i % 5);

            s.add (millisecondsToDestroy (link));
        }

        return s;
    }

    SampleSet destroyWhileReceiverAbsent (int repeats)
    {
        SampleSet s;
        const auto port = BenchSupport::findUnusedPort();

        // The pause is 350 ms for every eighth link and otherwise i * 7 modulo 60: 7 ms at i = 1,
        // 3 ms at i = 9. No connection is awaited, so every repeat yields a sample.
        for (int i = 0; i < repeats; ++i)
        {
            AppLink::Ptr link (new AppLink (48000, 512, port));

            // Assorted moments: some land inside an attempt, some inside the pause between attempts.
            BenchSupport::pumpFor (i % 8 == 0 ? 350 : i * 7 % 60);
            s.add (millisecondsToDestroy (link));
        }

        return s;
    }

    SampleSet destroyWhileReceiverStalls (int repeats)
    {
        SampleSet s;
        LoopbackListener receiver (LoopbackListener::Behaviour::stall);

        for (int i = 0; i < repeats; ++i)
        {
            // Created for the same 65536 samples as the blocks pushed below.
            AppLink::Ptr link (new AppLink (48000, 65536, receiver.getPort()));

            if (! BenchSupport::pumpUntil ([&] { return link->isConnected(); }, 10.0))
                continue;

            // 100 blocks of 512 kB: far more than both sockets' buffers hold, so the queue thread is
            // blocked in a write when the link goes.
            pushBlocks (*link, 100, 65536);
            // Gives the queue thread time to fill the buffers and block before the clock starts; a
            // link destroyed sooner might not be stuck yet.
            BenchSupport::pumpFor (100);

            s.add (millisecondsToDestroy (link));
        }

        return s;
    }

    // Six cells in the order of the headings in runTeardownSection.
    void addTeardownRow (TextTable& table, const std::string& name, const SampleSet& s, int overruns)
    {
        table.addRow ({ name, std::to_string (s.size()), TextTable::number (s.median(), 2),
                        TextTable::number (s.percentile (99.0), 2), TextTable::number (s.max(), 2),
                        std::to_string (overruns) });
    }
}

void runTeardownSection (BenchContext& context)
{
    const auto& options = context.options;
    auto& overruns = context.overruns;

    BenchSupport::printHeading ("Teardown (milliseconds to destroy one link)");

    TextTable table ({ "receiver", "links", "median", "p99", "max", "stop overruns" });

    struct Case
    {
        const char* name;
        std::function<SampleSet()> run;
    };
    // The stalled case runs half the repeats but at least 5: 40 become 20, and 6 become 5 instead
    // of 3. The lambdas hold options by reference, which is fine as they run within this function.
    const Case cases[] = {
        { "connected, reading", [&] { return destroyWhileConnected (options.teardownRepeats); } },
        { "absent (nothing listens)", [&] { return destroyWhileReceiverAbsent (options.teardownRepeats); } },
        { "stalled (accepts, never reads)",
          [&] { return destroyWhileReceiverStalls (juce::jmax (5, options.teardownRepeats / 2)); } },
    };

    for (auto& c : cases)
    {
        // The counter is never reset, so a case's share is the difference: 2 before and 3 after
        // make 1.
        const auto overrunsBefore = overruns.getNumStopOverruns();
        const auto s = c.run();
        const auto overran = overruns.getNumStopOverruns() - overrunsBefore;

        addTeardownRow (table, c.name, s, overran);
        // The worst sample decides, so a single link of 20 ms or more fails the case. An empty set
        // fails too, as it has shown nothing.
        context.goals.add (std::string ("teardown, receiver ") + c.name + ": worst under 20 ms, no stop overrun",
                           TextTable::number (s.max(), 2) + " ms, " + std::to_string (overran) + " overruns",
                           s.max() < 20.0 && overran == 0 && ! s.isEmpty());
    }

    table.print (std::cout);

    //==============================================================================
    std::cout << "\nConsecutive link replacements (prepareToPlay on one processor, receiver reading, no messages\n"
                 "dispatched between calls)\n\n";

    LoopbackListener receiver (LoopbackListener::Behaviour::countFrames);
    BenchSupport::pumpFor (50);

    // Taken with the receiver running but no processor yet: what the process should return to
    // after the release.
    const auto baselineThreads = ProcessStats::countThreads();
    const auto baselineDescriptors = ProcessStats::countOpenDescriptors();
    const auto overrunsBefore = overruns.getNumStopOverruns();

    auto processor = BenchSupport::makePreparedProcessor (receiver.getPort(), 48000.0, 512);
    BenchSupport::pumpUntil ([&] { return processor->appLink->isConnected(); }, 10.0);
    // Threads needed only for connecting get time to end; counted below, they would make the exact
    // match after the loop unreachable.
    BenchSupport::pumpFor (300);

    // The second reference point, with one connected link, against which the replacements are
    // judged.
    const auto threadsBefore = ProcessStats::countThreads();
    const auto descriptorsBefore = ProcessStats::countOpenDescriptors();

    SampleSet each;
    const auto start = ProcessStats::monotonicSeconds();

    // No messages are pumped in here, so work that waits for the message thread piles up until the
    // settling below, and each time is that of the call alone.
    for (int i = 0; i < options.replacements; ++i)
    {
        const auto t0 = ProcessStats::monotonicSeconds();
        processor->prepareToPlay (48000.0, 512);
        each.add ((ProcessStats::monotonicSeconds() - t0) * 1000.0);
    }

    const auto totalSeconds = ProcessStats::monotonicSeconds() - start;
    // Read before any message is dispatched. These counts may be higher than before the loop; they
    // are printed but not judged.
    const auto threadsJustAfter = ProcessStats::countThreads();
    const auto descriptorsJustAfter = ProcessStats::countOpenDescriptors();

    const auto settleStart = ProcessStats::monotonicSeconds();
    // Both counts must match exactly while the newest link is connected: 13 threads where there
    // were 12 keep it waiting until the 10 s run out.
    const auto settled = BenchSupport::pumpUntil ([&] {
        return processor->appLink->isConnected() && ProcessStats::countThreads() == threadsBefore
               && ProcessStats::countOpenDescriptors() == descriptorsBefore;
    }, 10.0);
    const auto settleMilliseconds = (ProcessStats::monotonicSeconds() - settleStart) * 1000.0;

    const auto threadsAfter = ProcessStats::countThreads();
    const auto descriptorsAfter = ProcessStats::countOpenDescriptors();

    // The processor goes before the last counts, so that they can be held against the baseline
    // taken without it.
    processor->releaseResources();
    processor.reset();
    BenchSupport::pumpUntil ([&] { return ProcessStats::countThreads() == baselineThreads; }, 5.0);

    const auto threadsReleased = ProcessStats::countThreads();
    const auto descriptorsReleased = ProcessStats::countOpenDescriptors();
    // Covers the processor's creation and release as well as the loop, since the earlier reading
    // precedes them all.
    const auto replacementOverruns = overruns.getNumStopOverruns() - overrunsBefore;

    TextTable replacements ({ "replacements", "total s", "median ms", "p99 ms", "max ms", "threads before/after",
                              "fds before/after", "right after loop", "settled in", "released vs baseline",
                              "stop overruns" });

    replacements.addRow (
        { TextTable::count (options.replacements), TextTable::number (totalSeconds, 2),
          TextTable::number (each.median(), 2), TextTable::number (each.percentile (99.0), 2),
          TextTable::number (each.max(), 2), std::to_string (threadsBefore) + " / " + std::to_string (threadsAfter),
          std::to_string (descriptorsBefore) + " / " + std::to_string (descriptorsAfter),
          "threads " + std::to_string (threadsJustAfter) + ", fds " + std::to_string (descriptorsJustAfter),
          settled ? TextTable::number (settleMilliseconds, 0) + " ms" : "never (10 s)",
          "threads " + std::to_string (threadsReleased - baselineThreads) + ", fds "
              + std::to_string (descriptorsReleased - baselineDescriptors),
          std::to_string (replacementOverruns) });

    replacements.print (std::cout);

    // The text gives the excess over the baseline: 14 threads against 12 print as 2 and fail, and
    // 0/0 is needed to pass.
    context.goals.add (TextTable::count (options.replacements)
                           + " replacements: threads and descriptors back to their starting counts",
                       "threads " + std::to_string (threadsBefore) + " -> " + std::to_string (threadsAfter) + ", fds "
                           + std::to_string (descriptorsBefore) + " -> " + std::to_string (descriptorsAfter)
                           + "; after release " + std::to_string (threadsReleased - baselineThreads) + "/"
                           + std::to_string (descriptorsReleased - baselineDescriptors) + " vs baseline",
                       settled && threadsReleased == baselineThreads && descriptorsReleased == baselineDescriptors
                           && replacementOverruns == 0);
}
