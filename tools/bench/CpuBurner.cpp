#include "tools/bench/CpuBurner.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

CpuBurner::CpuBurner (int numProcesses)
{
    for (int i = 0; i < numProcesses; ++i)
    {
        const auto pid = ::fork();

        if (pid == 0)
        {
            // The child only spins: it touches no lock another thread of the parent may have held.
            volatile unsigned long long spins = 0;

            for (;;)
                spins = spins + 1;
        }

        if (pid > 0)
            children.push_back (pid);
    }
}

CpuBurner::~CpuBurner()
{
    for (auto pid : children)
        ::kill (pid, SIGKILL);

    for (auto pid : children)
        ::waitpid (pid, nullptr, 0);
}
