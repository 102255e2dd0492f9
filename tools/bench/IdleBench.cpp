/*
 * Counts how often the threads of a connected but silent link wake up. It takes each thread
 * group's usage before and after a sleep, prints the differences per thread name, and holds their
 * sum per second against one goal. The link has to be connected and its connect worker given time
 * to retire before the first reading, or that work would be counted as idle wake-ups.
 */
#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ProcessStats.h"
#include "tools/bench/TextTable.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace
{
    // Names as the kernel reports them, at most 15 characters; a longer thread name has to be
    // listed here in its cut form.
    const std::vector<std::string> linkThreadNames { "Tambrello link", "Tambrello read", "Connection Work" };
}

void runIdleSection (BenchContext& context)
{
    BenchSupport::printHeading ("A connected link with no audio: wake-ups of its threads");

    const auto seconds = context.options.quick ? 3.0 : 10.0;
    std::cout << "One processor prepared and connected to an in-process receiver, no processBlock call, " << seconds
              << " s.\nWake-ups are the threads' context switches (voluntary and involuntary, /proc/self/task).\n"
              << std::endl;

    LoopbackListener receiver (LoopbackListener::Behaviour::countFrames);
    auto processor = BenchSupport::makePreparedProcessor (receiver.getPort(), 48000.0, 512);
    const auto connected = BenchSupport::pumpUntil ([&] { return processor->appLink->isConnected(); }, 10.0);

    // Lets connectionMade retire the worker.
    BenchSupport::pumpFor (300);

    const auto before = ProcessStats::usageByThreadName();
    const auto start = ProcessStats::monotonicSeconds();
    // Sleeps instead of pumping, so the message thread dispatches nothing during the measurement.
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    const auto elapsed = ProcessStats::monotonicSeconds() - start;
    const auto after = ProcessStats::usageByThreadName();

    TextTable table ({ "thread", "threads", "wake-ups", "per second", "CPU ms" });
    juce::int64 total = 0;

    for (auto& name : linkThreadNames)
    {
        const auto found = after.find (name);

        if (found == after.end())
            continue;

        // A group that was missing from the first reading counts from zero.
        const auto old = before.count (name) != 0 ? before.at (name) : ProcessStats::ThreadGroupUsage();
        const auto wakeUps = found->second.contextSwitches - old.contextSwitches;
        total += wakeUps;

        table.addRow ({ name, std::to_string (found->second.threads), TextTable::count (wakeUps),
                        TextTable::number ((double) wakeUps / elapsed, 2),
                        TextTable::number ((found->second.cpuSeconds - old.cpuSeconds) * 1000.0, 0) });
    }

    table.print (std::cout);

    const auto perSecond = (double) total / elapsed;
    // 30 wake-ups in 10 s give 3.00 and meet the goal. A link that never connected misses it,
    // however low its count.
    context.goals.add ("connected link, no audio: at most a few wake-ups a second (5)",
                       connected ? TextTable::number (perSecond, 2) + " per second" : "never connected",
                       connected && perSecond <= 5.0);

    processor.reset();
}
