/*
 * Takes away the calling thread's means of obtaining real-time scheduling and gives them back on
 * destruction. Construct and destroy it on the same thread, since the capability belongs to a
 * thread while the limit belongs to the process.
 */
#include "tools/bench/RealtimeRights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    constexpr int capSysNice = 23;

    bool setEffective (bool on)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};

        if (::syscall (SYS_capget, &header, data) != 0)
            return false;

        // Capabilities span two 32-bit words; number 23 is bit 23 of the first.
        const auto bit = 1u << (capSysNice % 32);

        if (on)
            data[capSysNice / 32].effective |= (data[capSysNice / 32].permitted & bit);
        else
            data[capSysNice / 32].effective &= ~bit;

        // The raw call changes the calling thread only, unlike the C library's wrappers.
        return ::syscall (SYS_capset, &header, data) == 0;
    }
}

ScopedNoRealtimeRights::ScopedNoRealtimeRights()
{
    ::getrlimit (RLIMIT_RTPRIO, &savedLimit);
    rlimit none = savedLimit;
    // The hard limit stays, so the soft limit can be raised again without privilege.
    none.rlim_cur = 0;
    ::setrlimit (RLIMIT_RTPRIO, &none);
    droppedCapability = setEffective (false);
}

ScopedNoRealtimeRights::~ScopedNoRealtimeRights()
{
    if (droppedCapability)
        setEffective (true);

    ::setrlimit (RLIMIT_RTPRIO, &savedLimit);
}
