#pragma once

#include <sys/resource.h>

//==============================================================================
/**
    While it exists, threads started by the calling thread may not use real-time scheduling: the
    calling thread's effective CAP_SYS_NICE is dropped (this thread only) and the process's
    RLIMIT_RTPRIO soft limit is 0. Lets the benchmark build links whose queue thread falls back
    to ordinary scheduling, as in a process that lacks the right, for comparison.
*/
class ScopedNoRealtimeRights
{
public:
    ScopedNoRealtimeRights();
    ~ScopedNoRealtimeRights();

private:
    rlimit savedLimit {};
    bool droppedCapability = false;
};
