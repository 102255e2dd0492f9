/*
 * Takes snapshots of this process's threads, descriptors, memory and CPU time by parsing text
 * under /proc and calling getrusage, sysconf and the steady clock. The thread queries get their
 * ids from the ThreadList helpers, then parse each thread's own stat and status files. Nothing is
 * cached between calls, so each result is a fresh look, and CPU figures are running totals from
 * which a caller subtracts an earlier reading.
 */
#include "ProcessStats.h"
#include "ThreadList.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    // Counts the entries whose names do not start with a dot, which leaves out "." and ".."; -1 if
    // the directory cannot be opened.
    int countEntries (const char* directory)
    {
        auto* dir = ::opendir (directory);

        if (dir == nullptr)
            return -1;

        int count = 0;

        while (auto* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                ++count;

        ::closedir (dir);
        return count;
    }
}

int ProcessStats::countThreads() { return (int) listThreads().size(); }

int ProcessStats::countOpenDescriptors()
{
    // The directory stream itself holds one descriptor while it is listed.
    return countEntries ("/proc/self/fd") - 1;
}

int ProcessStats::findThreadByName (const juce::String& name)
{
    const auto ids = findThreadsNamed (name.toStdString());
    return ids.empty() ? -1 : ids.front();
}

bool ProcessStats::isThreadBlocked (int threadId)
{
    // Searching for the last ')' keeps a name that itself holds one from ending the search early:
    // in "12 (a) b) S 1" the state is the S two characters after the second ')'.
    const auto line = readThreadFile (threadId, "stat");

    // The state follows the command name, which is in parentheses and may itself hold spaces.
    const auto close = line.rfind (')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

std::map<std::string, ProcessStats::ThreadGroupUsage> ProcessStats::usageByThreadName()
{
    std::map<std::string, ThreadGroupUsage> groups;
    const auto ticksPerSecond = (double) ::sysconf (_SC_CLK_TCK);

    for (const auto& thread : listThreads())
    {
        const auto stat = readThreadFile (thread.id, "stat");
        const auto open = stat.find ('('), close = stat.rfind (')');

        // A thread can end between the listing and this read; text without a parenthesised name is
        // skipped before it can add a group.
        if (open == std::string::npos || close == std::string::npos)
            continue;

        auto& group = groups[stat.substr (open + 1, close - open - 1)];
        ++group.threads;

        // After the name: state, then 10 more fields before utime (14th field) and stime (15th).
        std::istringstream fields (stat.substr (close + 2));
        std::string field;
        long long utime = 0, stime = 0;

        // i is the field's number in the whole stat line, starting at 3 because the pid and the
        // name are already cut off.
        for (int i = 3; i <= 15 && fields >> field; ++i)
        {
            if (i == 14)
                utime = std::atoll (field.c_str());
            if (i == 15)
                stime = std::atoll (field.c_str());
        }

        // Ticks become seconds: at 100 ticks per second, utime 200 and stime 50 add 2.5.
        group.cpuSeconds += (double) (utime + stime) / ticksPerSecond;

        std::istringstream status (readThreadFile (thread.id, "status"));
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                group.contextSwitches += std::atoll (line.substr (line.find (':') + 1).c_str());
    }

    return groups;
}

int ProcessStats::currentThreadId() { return (int) ::syscall (SYS_gettid); }

juce::int64 ProcessStats::readStatusKilobytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    // The colon makes the whole field name match, not just a prefix of a longer one; stoll then
    // skips the padding and stops before "kB".
    const std::string wanted = std::string (field) + ":";
    std::string line;

    while (std::getline (status, line))
        if (line.compare (0, wanted.size(), wanted) == 0)
            return std::stoll (line.substr (wanted.size()));

    return -1;
}

bool ProcessStats::resetPeakMemory()
{
    std::ofstream clearRefs ("/proc/self/clear_refs");
    clearRefs << "5";
    // The stream buffers the write, so a refusal by the kernel shows in good() only after the
    // flush.
    clearRefs.flush();
    return clearRefs.good();
}

double ProcessStats::processCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);

    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6 + (double) usage.ru_stime.tv_sec
           + (double) usage.ru_stime.tv_usec * 1.0e-6;
}

double ProcessStats::machineBusySeconds()
{
    std::ifstream stat ("/proc/stat");
    std::string label;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    // The fields are read by position, so idle and iowait must be extracted to reach the later
    // ones, though the sum leaves them out as time not spent working.
    stat >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;

    return (double) (user + nice + system + irq + softirq + steal) / (double) ::sysconf (_SC_CLK_TCK);
}

double ProcessStats::monotonicSeconds() { return (double) monotonicNanoseconds() * 1.0e-9; }

juce::int64 ProcessStats::monotonicNanoseconds() noexcept
{
    return (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
