#pragma once

#include <vector>

#include <sys/types.h>

//==============================================================================
/**
    Other processes that keep every core busy while it exists, as compilers or a second DAW project
    would: one child process per core, each spinning at ordinary priority. Destroying it kills them.
*/
class CpuBurner
{
public:
    explicit CpuBurner (int numProcesses);
    ~CpuBurner();

    int getNumProcesses() const noexcept { return (int) children.size(); }

private:
    std::vector<pid_t> children;
};
