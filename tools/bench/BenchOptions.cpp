#include "tools/bench/BenchOptions.h"

#include <iostream>

namespace
{
    const juce::StringArray sectionNames { "audio", "latency", "latency-load", "feeder",
                                           "idle",  "scale",   "absent",       "teardown" };

    void printUsage()
    {
        std::cerr
            << "usage: TambrelloBench [--quick] [--section " << sectionNames.joinIntoString ("|")
            << "[,...]]\n"
               "                      [--seconds S] [--latency-seconds S] [--latency-rounds N] [--feeder-seconds S] [--instances 1,16,...]\n"
               "                      [--absent-seconds S] [--absent-rounds N] [--absent-instances N]\n"
               "                      [--blocks N] [--no-realtime] [--ordinary-link-threads]\n"
               "  --quick        a short smoke run (fewer blocks, 3 s runs, up to 64 instances)\n"
               "  --section      run only these sections (a comma-separated list), in the program's order\n"
               "  --seconds      length of each scale run (default 30, 3 with --quick)\n"
               "  --instances    instance counts of the scale section\n"
               "  --latency-seconds  length of each latency run at 64 samples (default 30)\n"
               "  --latency-rounds   turns the latency section's senders take, sharing that length (default 3)\n"
               "  --feeder-seconds   length of each run of the feeder section (default 20, 3 with --quick)\n"
               "  --absent-seconds   length of each run of the absent section (default 15, 3 with --quick)\n"
               "  --absent-rounds    turns the absent section's two processors take (default 2, 1 with --quick)\n"
               "  --absent-instances instances driven in the absent section (default 64)\n"
               "  --blocks       timed blocks per size in the audio section (default 100000)\n"
               "  --no-realtime  do not ask for SCHED_FIFO for the driving thread\n"
               "  --ordinary-link-threads  scale section: build the links as a process without the right to\n"
               "                 real-time scheduling would (their queue threads then run at normal priority)\n";
    }
}

bool BenchOptions::parse (const juce::StringArray& arguments)
{
    for (int i = 0; i < arguments.size(); ++i)
        if (arguments[i] == "--quick")
        {
            quick = true;
            audioBlocks = 20000;
            latencySeconds = 3.0;
            latencyRounds = 1;
            feederSeconds = 3.0;
            scaleSeconds = 3.0;
            instanceCounts = { 1, 16, 64 };
            absentSeconds = 3.0;
            absentRounds = 1;
            teardownRepeats = 10;
            replacements = 200;
        }

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto hasValue = i + 1 < arguments.size();

        if (argument == "--quick")
            continue;

        if (argument == "--no-realtime")
        {
            realtime = false;
        }
        else if (argument == "--ordinary-link-threads")
        {
            linkMayBeRealtime = false;
        }
        else if (argument == "--section" && hasValue)
        {
            sections.addTokens (arguments[++i], ",", {});
            sections.trim();
            sections.removeEmptyStrings();

            for (auto& name : sections)
                if (! sectionNames.contains (name))
                {
                    printUsage();
                    return false;
                }
        }
        else if (argument == "--seconds" && hasValue)
        {
            scaleSeconds = arguments[++i].getDoubleValue();
        }
        else if (argument == "--latency-seconds" && hasValue)
        {
            latencySeconds = arguments[++i].getDoubleValue();
        }
        else if (argument == "--latency-rounds" && hasValue)
        {
            latencyRounds = juce::jmax (1, arguments[++i].getIntValue());
        }
        else if (argument == "--feeder-seconds" && hasValue)
        {
            feederSeconds = arguments[++i].getDoubleValue();
        }
        else if (argument == "--absent-seconds" && hasValue)
        {
            absentSeconds = arguments[++i].getDoubleValue();
        }
        else if (argument == "--absent-rounds" && hasValue)
        {
            absentRounds = juce::jmax (1, arguments[++i].getIntValue());
        }
        else if (argument == "--absent-instances" && hasValue)
        {
            absentInstances = juce::jmax (1, arguments[++i].getIntValue());
        }
        else if (argument == "--blocks" && hasValue)
        {
            audioBlocks = arguments[++i].getIntValue();
        }
        else if (argument == "--instances" && hasValue)
        {
            instanceCounts.clear();

            for (auto& n : juce::StringArray::fromTokens (arguments[++i], ",", {}))
                if (n.getIntValue() > 0)
                    instanceCounts.push_back (n.getIntValue());
        }
        else
        {
            printUsage();
            return false;
        }
    }

    return true;
}
