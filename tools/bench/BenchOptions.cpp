/*
 * Turns the command line into a BenchOptions. parse applies --quick's shorter settings first, then
 * walks the arguments once, each option that takes a value consuming the argument after it. The
 * first argument it cannot use prints the usage and ends the parse with false, leaving whatever
 * was set until then. parseCases reads and checks the list of streaming cases for it.
 */
#include "tools/bench/BenchOptions.h"

#include <iostream>

namespace
{
    // These must match the names main passes to wants: a section missing here could not be chosen
    // with --section, as parse would reject it.
    const juce::StringArray sectionNames { "audio", "latency", "streaming", "absent" };

    // Goes to stderr, apart from the results on stdout. The defaults in the text are typed by
    // hand, so they have to change together with those in BenchOptions.h.
    void printUsage()
    {
        std::cerr
            << "usage: TambrelloBench [--quick] [--section " << sectionNames.joinIntoString ("|")
            << "[,...]]\n"
               "                      [--blocks N] [--latency-seconds S] [--latency-rounds N]\n"
               "                      [--streaming-seconds S] [--streaming-rounds N] [--streaming-cases 64x64,...]\n"
               "                      [--absent-seconds S] [--absent-rounds N] [--absent-instances N] [--no-realtime]\n"
               "  --quick        a short smoke run (fewer blocks, 3 s runs, one round each)\n"
               "  --section      run only these sections (a comma-separated list), in the program's order\n"
               "  --blocks       timed blocks per case in the audio section (default 100000)\n"
               "  --latency-seconds    length of each latency run at 64 samples (default 30)\n"
               "  --latency-rounds     turns the latency section's senders take, sharing that length (default 3)\n"
               "  --streaming-seconds  length of each run of the streaming section (default 10)\n"
               "  --streaming-rounds   turns the kinds of instance take there (default 2)\n"
               "  --streaming-cases    instances x block size (default 64x64,16x512,256x64)\n"
               "  --absent-seconds     length of each run of the absent section (default 15)\n"
               "  --absent-rounds      turns the absent section's two processors take (default 2)\n"
               "  --absent-instances   instances driven in the absent section (default 64)\n"
               "  --no-realtime  do not ask for SCHED_FIFO for the driving thread\n";
    }

    // Empties the list first, so the given cases replace the defaults rather than join them. When
    // it returns false, cases may hold the entries before the bad one.
    bool parseCases (const juce::String& text, std::vector<StreamingCase>& cases)
    {
        cases.clear();

        for (auto& token : juce::StringArray::fromTokens (text, ",", {}))
        {
            // "16x512" gives 16 instances at 512 samples. Without an x, "64" gives 64 and an empty
            // second part, which reads as 0 and is refused below.
            const StreamingCase c { token.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                                    token.fromFirstOccurrenceOf ("x", false, false).getIntValue() };

            if (c.instances <= 0 || c.blockSize <= 0)
                return false;

            cases.push_back (c);
        }

        return ! cases.empty();
    }
}

bool BenchOptions::parse (const juce::StringArray& arguments)
{
    // Applied before the other arguments, so an explicit value wins wherever it stands: --blocks
    // 500 --quick times 500 blocks, not 20000.
    if (arguments.contains ("--quick"))
    {
        quick = true;
        audioBlocks = 20000;
        latencySeconds = 3.0;
        latencyRounds = 1;
        streamingSeconds = 3.0;
        streamingRounds = 1;
        absentSeconds = 3.0;
        absentRounds = 1;
    }

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto hasValue = i + 1 < arguments.size();
        auto understood = true;

        if (argument == "--quick")
            continue;

        // Handled before the hasValue test because it takes no value and may be the last argument.
        if (argument == "--no-realtime")
            realtime = false;
        else if (! hasValue)
            understood = false;
        else if (argument == "--section")
        {
            // Appends, so a repeated --section adds to the earlier choice.
            sections.addTokens (arguments[++i], ",", {});
            sections.trim();
            sections.removeEmptyStrings();

            for (auto& name : sections)
                understood = understood && sectionNames.contains (name);
        }
        else if (argument == "--blocks")
            audioBlocks = juce::jmax (1, arguments[++i].getIntValue());
        else if (argument == "--latency-seconds")
            latencySeconds = arguments[++i].getDoubleValue();
        else if (argument == "--latency-rounds")
            latencyRounds = juce::jmax (1, arguments[++i].getIntValue());
        else if (argument == "--streaming-seconds")
            streamingSeconds = arguments[++i].getDoubleValue();
        else if (argument == "--streaming-rounds")
            streamingRounds = juce::jmax (1, arguments[++i].getIntValue());
        else if (argument == "--streaming-cases")
            understood = parseCases (arguments[++i], streamingCases);
        else if (argument == "--absent-seconds")
            absentSeconds = arguments[++i].getDoubleValue();
        else if (argument == "--absent-rounds")
            absentRounds = juce::jmax (1, arguments[++i].getIntValue());
        else if (argument == "--absent-instances")
            absentInstances = juce::jmax (1, arguments[++i].getIntValue());
        else
            understood = false;

        if (! understood)
        {
            printUsage();
            return false;
        }
    }

    return true;
}
