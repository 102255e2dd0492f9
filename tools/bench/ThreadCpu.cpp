/*
 * Sums the kernel's per-thread scheduling figures into groups by thread name. The figures are
 * running totals, so a caller takes two readings with byName and passes them to difference to
 * learn what was used in between.
 */
#include "tools/bench/ThreadCpu.h"

#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace
{
    std::string readLine (const std::string& path)
    {
        std::ifstream file (path);
        std::string line;
        std::getline (file, line);
        return line;
    }
}

std::map<std::string, ThreadCpu::Group> ThreadCpu::byName()
{
    std::map<std::string, Group> groups;
    // On Linux the first thread's id equals the process id, which is how its entry is recognised
    // below.
    const auto mainThread = std::to_string (::getpid());

    if (auto* folder = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (folder))
        {
            if (entry->d_name[0] == '.')
                continue;

            const auto task = std::string ("/proc/self/task/") + entry->d_name;
            std::ifstream schedstat (task + "/schedstat");
            unsigned long long runNanoseconds = 0, waitNanoseconds = 0, timeslices = 0;

            // A thread that ended between the listing and the reading has no file left.
            if (! (schedstat >> runNanoseconds >> waitNanoseconds >> timeslices))
                continue;

            const auto name = readLine (task + "/comm");
            // Threads that share a name add up in one group; the suffix keeps the first thread out
            // of it.
            auto& group = groups[entry->d_name == mainThread ? name + mainThreadSuffix : name];
            ++group.threads;
            group.cpuSeconds += (double) runNanoseconds * 1.0e-9;
            group.timesScheduled += (juce::int64) timeslices;
        }

        ::closedir (folder);
    }

    return groups;
}

std::map<std::string, ThreadCpu::Group> ThreadCpu::difference (const std::map<std::string, Group>& before,
                                                               const std::map<std::string, Group>& after)
{
    std::map<std::string, Group> used;

    // A name found only in the later reading counts from zero, and one found only in the earlier
    // reading is dropped. The thread count is the later one, not a difference.
    for (auto& [name, end] : after)
    {
        const auto found = before.find (name);
        const auto start = found != before.end() ? found->second : Group();
        used[name] = { end.threads, end.cpuSeconds - start.cpuSeconds, end.timesScheduled - start.timesScheduled };
    }

    return used;
}
