/*
 * Reads the kernel's per-thread folders under /proc/self/task afresh on each call, so a thread may
 * end between being listed and being read.
 */
#include "ThreadList.h"

#include <filesystem>
#include <fstream>
#include <iterator>

std::vector<ListedThread> listThreads()
{
    std::vector<ListedThread> threads;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code error;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        ListedThread thread;
        thread.id = std::atoi (task.path().filename().c_str());

        // A thread that ended while the folder was listed has no name left to read.
        if (std::ifstream comm (task.path() / "comm"); std::getline (comm, thread.name))
            threads.push_back (std::move (thread));
    }

    return threads;
}

std::vector<int> findThreadsNamed (const std::string& name)
{
    // An uncut longer name would never match: "abcdefghijklmnopqr" is compared as
    // "abcdefghijklmno".
    const auto kept = name.substr (0, 15);
    std::vector<int> ids;

    for (const auto& thread : listThreads())
        if (thread.name == kept)
            ids.push_back (thread.id);

    return ids;
}

std::string readThreadFile (int threadId, const char* file)
{
    std::ifstream stream ("/proc/self/task/" + std::to_string (threadId) + "/" + file);
    return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
}
