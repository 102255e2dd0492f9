/*
 * Measures what plug-in instances cost while the application they link to is absent, against a
 * processor without a link. Each round drives both kinds in turn under the same settings. A run
 * becomes a table row of its own and is also added to the totals of its kind. Once the rounds are
 * over, the totals supply the closing rows, the thread groups and the goals.
 */
#include "tools/bench/BenchSections.h"
#include "tools/bench/BenchSupport.h"
#include "tools/bench/InstanceRuns.h"
#include "tools/bench/TextTable.h"

#include <iostream>

namespace
{
    using InstanceRuns::Kind;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    // The real time one block lasts: 64 / 48000 s is about 1333.3 microseconds.
    constexpr double periodMicroseconds = blockSize / sampleRate * 1.0e6;

    std::string perPeriod (juce::int64 calls, juce::int64 periods)
    {
        // Taking at least one period avoids a division by zero when none ran. 3 calls in 1500
        // periods print as 0.002.
        return TextTable::number ((double) calls / (double) juce::jmax ((juce::int64) 1, periods), 3);
    }

    // Builds one table row. The twelve cells must stay in the order of the headings given to the
    // table in runAbsentApplicationSection. The round "all" marks a row of totals, which leaves
    // the last two cells empty because they describe a single run; the links cell is filled only
    // for the plug-in.
    std::vector<std::string> describeRun (Kind kind, const std::string& round, const InstanceRuns::Totals& t,
                                          int linksConnected, double otherLoad, bool realtime)
    {
        return { InstanceRuns::describe (kind),
                 round,
                 TextTable::number (t.seconds, 1),
                 TextTable::number (t.cpuPerSecond(), 4),
                 TextTable::count (t.missedPeriods) + " of " + TextTable::count (t.periods),
                 TextTable::count (t.periodsOutworked),
                 TextTable::number (t.periodWork.median(), 1) + " us",
                 TextTable::number (t.periodWork.percentile (99.9), 0) + " us",
                 perPeriod (t.systemCalls, t.periods),
                 kind == Kind::plugin ? std::to_string (linksConnected) : "",
                 round == "all" ? "" : (realtime ? "yes" : "no"),
                 round == "all" ? "" : TextTable::number (otherLoad, 0) + "% of a core" };
    }

    // Judges the plug-in by its totals against those of the processor without a link, so the
    // limits move with the speed of the machine instead of being fixed times.
    void addGoals (GoalReport& goals, int count, const InstanceRuns::Totals& plugin,
                   const InstanceRuns::Totals& linkless)
    {
        const auto what = std::to_string (count) + " instances, 64-sample blocks, application absent: ";
        // The tiny lower bound keeps the ratio finite if the processor without a link shows no CPU
        // time. 0.024 against 0.020 CPU-s/s gives 1.2x, which passes; a ratio of exactly 1.5
        // passes too.
        const auto ratio = plugin.cpuPerSecond() / juce::jmax (1.0e-9, linkless.cpuPerSecond());

        goals.add (what + "process CPU within 1.5x of the plug-in without a link",
                   TextTable::number (ratio, 2) + "x (" + TextTable::number (plugin.cpuPerSecond(), 4) + " vs "
                       + TextTable::number (linkless.cpuPerSecond(), 4) + " CPU-s/s)",
                   ratio <= 1.5);
        // Compares plain counts, not rates. That is fair only because both kinds are driven for
        // the same number of rounds and seconds.
        goals.add (what + "no more missed periods than the plug-in without a link",
                   TextTable::count (plugin.missedPeriods) + " of " + TextTable::count (plugin.periods) + " vs "
                       + TextTable::count (linkless.missedPeriods) + " of " + TextTable::count (linkless.periods),
                   plugin.missedPeriods <= linkless.missedPeriods);

        // If the calls could not be counted, a total of 0 would prove nothing, so the goal is left
        // out instead of being passed. runAbsentApplicationSection prints the reason.
        if (plugin.systemCallFailure.empty())
            goals.add (what + "0 system calls on the audio thread", TextTable::count (plugin.systemCalls),
                       plugin.systemCalls == 0);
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
        << " calls processBlock for every instance once per 1.333 ms period and\nsleeps until the next one, as a "
           "DAW drives them; "
        << options.absentSeconds
        << " s per run. The plug-in's links point at a port nothing listens\non (bound once by the OS, then "
           "released), so they keep trying to connect and are refused, as when the\ndesktop application is not "
           "running. The processor without a link has the same buses, parameter and\nchannel clearing "
           "(tools/bench/LinklessProcessor). The two take turns in "
        << options.absentRounds
        << " rounds. CPU is the whole\nprocess's (getrusage), in CPU-seconds per second, from the driving thread's "
           "start to its last period.\nA missed period is one whose work ended after the next period began; \"work "
           ">= period\" counts those\nwhose work alone took a whole period. System calls are the driving thread's "
           "during the work, as the\nkernel counts them.\n"
        << std::endl;

    // describeRun fills these columns by position, so a heading added or moved here needs the same
    // change there.
    TextTable table ({ "instances", "round", "seconds", "CPU-s/s", "missed periods", "work >= period",
                       "median period work", "p99.9 period work", "system calls/period", "links connected",
                       "SCHED_FIFO", "other processes" });
    std::map<Kind, InstanceRuns::Totals> totals;
    // An entry starts at 0 when it is first looked up, which the maximum taken in the loop relies
    // on.
    std::map<Kind, int> connected;

    // Taking turns within a round, instead of running all rounds of one kind first, spreads a slow
    // change in the machine's load over both kinds.
    for (int round = 0; round < options.absentRounds; ++round)
        for (auto kind : { Kind::linkless, Kind::plugin })
        {
            // Each run gets new instances and a newly found port. The instances are destroyed at
            // the end of the pass, so those of one kind do not run in the background while the
            // other is measured.
            auto instances = InstanceRuns::make (kind, count, BenchSupport::findUnusedPort(), sampleRate, blockSize);

            // The links are past their first refused attempts, as in a session that has been open
            // a while without the application.
            BenchSupport::pumpFor (500);

            const auto run =
                InstanceRuns::drive (instances, sampleRate, blockSize, options.absentSeconds, options.realtime);
            // Holds this run alone, so that its row is not mixed with earlier rounds; the same run
            // goes into the totals further down.
            InstanceRuns::Totals one;
            one.add (run, periodMicroseconds);
            // Keeps the highest number of connected links over the rounds so far. Above 0 it tells
            // that something did accept connections at the port, so the application was not truly
            // absent for that measurement.
            connected[kind] = juce::jmax (connected[kind], InstanceRuns::countConnected (instances));
            table.addRow (describeRun (kind, std::to_string (round + 1), one, connected[kind], run.otherLoad,
                                       run.driver.realtime));
            totals[kind].add (run, periodMicroseconds);
        }

    // The load of other processes and the scheduling belong to a single run, so the 0.0 and false
    // passed here are placeholders that describeRun does not print for "all".
    for (auto& [kind, total] : totals)
        table.addRow (describeRun (kind, "all", total, connected[kind], 0.0, false));

    table.print (std::cout);

    if (! totals[Kind::plugin].systemCallFailure.empty())
        std::cout << "\nSystem calls not counted: " << totals[Kind::plugin].systemCallFailure << "\n";

    InstanceRuns::printThreadGroups (totals);
    // Needs the finished totals of both kinds, so it comes after the last round.
    addGoals (context.goals, count, totals[Kind::plugin], totals[Kind::linkless]);
}
