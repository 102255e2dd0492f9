#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

//==============================================================================
/**
    The scheduling of this process's threads, found by name in /proc/self/task: what the benchmark
    reads to show how the link's threads ran, and sets to run them the way an older build did.
*/
namespace ThreadSchedulings
{
    /** The kernel ids of this process's threads whose name is exactly `name`. */
    std::vector<pid_t> threadsNamed (const std::string& name);

    /** A short account of the threads' policies and priorities, such as "16 x RR 69" or
        "15 x ordinary, 1 x RR 68".
    */
    std::string describe (const std::vector<pid_t>& threads);

    /** Sets every thread to SCHED_RR at the priority; returns how many it could set. */
    int setRoundRobin (const std::vector<pid_t>& threads, int priority);

    /** How many of the threads are not below a thread of that policy and priority: a real-time one
        beside an ordinary thread, or one at or above its real-time priority. Threads that have gone
        count as below.
    */
    int countNotBelow (const std::vector<pid_t>& threads, int policy, int priority);

    /** "ordinary", "FIFO 70", "RR 69": a policy and priority as the tables show them. */
    std::string name (int policy, int priority);
}
