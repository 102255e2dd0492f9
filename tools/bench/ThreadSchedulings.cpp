/*
 * Looks up this process's threads by name under /proc/self/task and sums up how the kernel
 * schedules them. threadsNamed yields ids that describe later reads one by one, so a thread may
 * end in between; it is then counted as "gone".
 */
#include "tools/bench/ThreadSchedulings.h"

#include <dirent.h>
#include <fstream>
#include <map>
#include <sched.h>

namespace ThreadSchedulings
{
    namespace
    {
        std::string threadName (const std::string& tid)
        {
            // A thread that has ended leaves the name empty. The kernel keeps 15 characters at
            // most, so a longer wanted name matches nothing.
            std::ifstream comm ("/proc/self/task/" + tid + "/comm");
            std::string name;
            std::getline (comm, name);
            return name;
        }

        /** The thread's policy and priority; false when it has gone. */
        bool read (pid_t tid, int& policy, int& priority)
        {
            policy = ::sched_getscheduler (tid);
            sched_param parameters {};

            if (policy < 0 || ::sched_getparam (tid, &parameters) != 0)
                return false;

            priority = parameters.sched_priority;
            return true;
        }

        std::string schedulingOf (pid_t tid)
        {
            int policy = 0, priority = 0;
            return read (tid, policy, priority) ? name (policy, priority) : "gone";
        }
    }

    std::vector<pid_t> threadsNamed (const std::string& wanted)
    {
        std::vector<pid_t> found;

        if (auto* folder = ::opendir ("/proc/self/task"))
        {
            // Skips "." and ".."; the other entries are numeric ids, which stoi needs.
            while (auto* entry = ::readdir (folder))
                if (entry->d_name[0] != '.' && threadName (entry->d_name) == wanted)
                    found.push_back ((pid_t) std::stoi (entry->d_name));

            ::closedir (folder);
        }

        return found;
    }

    std::string describe (const std::vector<pid_t>& threads)
    {
        // Sorted by text, capitals first: "1 x RR 68, 15 x ordinary".
        std::map<std::string, int> counts;

        for (auto tid : threads)
            ++counts[schedulingOf (tid)];

        std::string text;

        for (auto& [scheduling, count] : counts)
            text += (text.empty() ? "" : ", ") + std::to_string (count) + " x " + scheduling;

        return text.empty() ? "none" : text;
    }

    // Priority is shown for the two real-time policies; any other policy reads "ordinary".
    std::string name (int policy, int priority)
    {
        switch (policy)
        {
            case SCHED_FIFO: return "FIFO " + std::to_string (priority);
            case SCHED_RR:   return "RR " + std::to_string (priority);
            default:         return "ordinary";
        }
    }
}
