#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

//==============================================================================
/**
    What the process uses, read from /proc and getrusage: threads, open descriptors, memory and
    CPU time. Any thread.
*/
namespace ProcessStats
{
    /** Threads of this process (entries of /proc/self/task). */
    int countThreads();

    /** Open file descriptors of this process (entries of /proc/self/fd, not counting the one used
        to list them).
    */
    int countOpenDescriptors();

    /** A "kB" field of /proc/self/status, such as "VmRSS" or "VmHWM"; -1 if missing. */
    juce::int64 readStatusKilobytes (const char* field);

    /** Resets VmHWM to the current resident size (Linux 4.0 and later); false if refused. */
    bool resetPeakMemory();

    /** The kernel's id of the first thread of this process with that name (as JUCE names its
        threads, at most 15 characters), or -1.
    */
    int findThreadByName (const juce::String& name);

    /** True while the thread is blocked (state S in /proc/self/task/<id>/stat): waiting, not running
        or runnable.
    */
    bool isThreadBlocked (int threadId);

    /** The kernel's id of the calling thread. */
    int currentThreadId();

    /** CPU time and context switches of the live threads that share a name, added up. */
    struct ThreadGroupUsage
    {
        int threads = 0;
        double cpuSeconds = 0.0;         // user plus system, at the kernel's tick resolution
        juce::int64 contextSwitches = 0; // voluntary and involuntary: roughly, wake-ups
    };

    /** The live threads of this process grouped by name (as /proc shows it, at most 15 characters). */
    std::map<std::string, ThreadGroupUsage> usageByThreadName();

    /** User plus system CPU time of the whole process so far, in seconds. */
    double processCpuSeconds();

    /** Busy CPU time of the whole machine so far (every process, from /proc/stat), in seconds. */
    double machineBusySeconds();

    /** Seconds on a monotonic clock, for wall time. */
    double monotonicSeconds();

    /** Nanoseconds on the same monotonic clock as std::chrono::steady_clock. */
    juce::int64 monotonicNanoseconds() noexcept;

    /** Tracks what the rest of the machine did meanwhile: busy CPU time of everything but this process. */
    class OtherLoad
    {
    public:
        OtherLoad()
            : machineStart (machineBusySeconds()), processStart (processCpuSeconds()), wallStart (monotonicSeconds())
        {}

        /** Other processes' CPU since construction, as % of one core. */
        double percentOfACore() const
        {
            const auto others = (machineBusySeconds() - machineStart) - (processCpuSeconds() - processStart);
            return juce::jmax (0.0, others) / juce::jmax (1.0e-3, monotonicSeconds() - wallStart) * 100.0;
        }

    private:
        double machineStart, processStart, wallStart;
    };
}
