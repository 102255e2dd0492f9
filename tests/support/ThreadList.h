#pragma once

// Test support without JUCE: this process's threads as Linux lists them in /proc/self/task.

#include <string>
#include <vector>

struct ListedThread
{
    int id = 0;       // the kernel's thread id
    std::string name; // as Linux keeps it: at most 15 characters
};

/** The threads of this process at the moment of the call. */
std::vector<ListedThread> listThreads();

/** The ids of the threads whose name is the given one, cut to the 15 characters Linux keeps. */
std::vector<int> findThreadsNamed (const std::string& name);

/** What /proc/self/task/<id>/<file> holds ("stat", "status", "syscall", ...); empty once the thread
    has gone.
*/
std::string readThreadFile (int threadId, const char* file);
