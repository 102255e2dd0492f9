#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

//==============================================================================
/**
    The scheduling of this process's threads, found by name in /proc/self/task: what the benchmark
    reads to show how the link's threads and the raw sender ran.
*/
namespace ThreadSchedulings
{
    /** The kernel ids of this process's threads whose name is exactly `name`. */
    std::vector<pid_t> threadsNamed (const std::string& name);

    /** A short account of the threads' policies and priorities, such as "16 x RR 69" or
        "15 x ordinary, 1 x RR 68".
    */
    std::string describe (const std::vector<pid_t>& threads);

    /** "ordinary", "FIFO 70", "RR 69": a policy and priority as the tables show them. */
    std::string name (int policy, int priority);
}
