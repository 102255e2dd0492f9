/*
 * Runs the benchmark from start to finish: it parses the command line, describes the machine, runs
 * the wanted sections and prints the goals they recorded. The options, the goal table and the
 * overrun counter live in main, and a BenchContext lends them to each section by reference. The
 * load averages are printed before and after the sections, so a run disturbed by other work can be
 * recognised.
 */
#include "tools/bench/BenchOptions.h"
#include "tools/bench/BenchSections.h"
#include "tools/bench/StopOverrunCounter.h"
#include "tools/bench/GoalReport.h"
#include "tests/support/ProcessStats.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
    // Gives an empty string when the file cannot be opened or no line matches, so the report shows
    // a blank instead of failing.
    std::string firstLineStartingWith (const char* path, const std::string& prefix)
    {
        std::ifstream file (path);
        std::string line;

        while (std::getline (file, line))
            if (line.compare (0, prefix.size(), prefix) == 0)
                return line;

        return {};
    }

    // Cuts at the first colon and trims: "MemTotal:  16384 kB" becomes "16384 kB". A line without
    // a colon comes back whole.
    std::string valueAfterColon (const std::string& line)
    {
        const auto colon = line.find (':');
        return colon == std::string::npos ? line : juce::String (line.substr (colon + 1)).trim().toStdString();
    }

    void printMachine (const juce::StringArray& arguments)
    {
        utsname names {};
        ::uname (&names);

        std::ifstream loadFile ("/proc/loadavg");
        std::string load;
        std::getline (loadFile, load);

        std::cout << "TambrelloBench " << juce::Time::getCurrentTime().toISO8601 (true) << "\n"
                  << "command:  TambrelloBench " << arguments.joinIntoString (" ") << "\n"
                  << "machine:  " << ::sysconf (_SC_NPROCESSORS_ONLN) << " CPUs (nproc), "
                  << valueAfterColon (firstLineStartingWith ("/proc/cpuinfo", "model name")) << ", "
                  << valueAfterColon (firstLineStartingWith ("/proc/meminfo", "MemTotal")) << " memory\n"
                  << "kernel:   " << names.sysname << " " << names.release << " " << names.machine << "\n"
                  << "load:     " << load << " (1, 5, 15 min averages at start)\n"
                  << "build:    "
#if JUCE_DEBUG
                  << "debug"
#else
                  << "release"
#endif
                  << ", JUCE " << JUCE_MAJOR_VERSION << "." << JUCE_MINOR_VERSION << "." << JUCE_BUILDNUMBER << "\n";
    }
}

int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (argv[i]);

    BenchOptions options;

    // Parsing comes before JUCE is initialised; a command line that is not understood ends with
    // exit code 2, parse having printed the usage.
    if (! options.parse (arguments))
        return 2;

    // As in a host: a write to a receiver that has gone must fail, not raise SIGPIPE.
    std::signal (SIGPIPE, SIG_DFL);

    juce::ScopedJuceInitialiser_GUI juce;
    StopOverrunCounter overruns;
    juce::Logger::setCurrentLogger (&overruns);

    printMachine (arguments);

    GoalReport goals;
    BenchContext context { options, goals, overruns };

    // The sections run in this fixed order, whatever order --section names them in.
    if (options.wants ("audio"))
        runAudioThreadSection (context);
    if (options.wants ("latency"))
        runLatencySection (context);
    if (options.wants ("streaming"))
        runStreamingSection (context);
    if (options.wants ("absent"))
        runAbsentApplicationSection (context);

    std::ifstream loadFile ("/proc/loadavg");
    std::string load;
    std::getline (loadFile, load);

    std::cout << "\n== Goals ==\n\n";
    goals.print (std::cout);
    std::cout << "\nthread stops that outlasted their time-outs during the whole run: " << overruns.getNumStopOverruns()
              << "\nload at end: " << load << std::endl;

    // JUCE keeps only a raw pointer to the logger, so it is cleared before overruns is destroyed.
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
