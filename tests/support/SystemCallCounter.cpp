#include "SystemCallCounter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>

#if defined(__linux__)
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__linux__)
namespace
{
    // Where the kernel documents tracefs; the tracepoints' ids are read from its events folder.
    const std::string tracefs = "/sys/kernel/tracing";

    std::string describeError (int error)
    {
        return std::string (std::strerror (error)) + " (errno " + std::to_string (error) + ")";
    }

    /** Mounts tracefs when it is not there. A fresh machine or container may leave it unmounted,
        and the counting tests run under ctest, by hand or in CI alike, so the program that needs it
        mounts it rather than a script that not every run goes through. It goes where systemd
        mounts it at boot on most machines, and stays mounted for later runs.
    */
    std::string mountTracefsIfAbsent()
    {
        // The magic number of tracefs (TRACEFS_MAGIC in linux/magic.h).
        constexpr unsigned long tracefsMagic = 0x74726163;
        struct statfs fileSystem {};

        if (::statfs (tracefs.c_str(), &fileSystem) == 0 && (unsigned long) fileSystem.f_type == tracefsMagic)
            return {};

        if (::geteuid() != 0)
            return "tracefs is not mounted at " + tracefs
                   + " and this program, not being root, cannot mount it"
                     " (mount -t tracefs nodev "
                   + tracefs + ")";

        if (::mount ("nodev", tracefs.c_str(), "tracefs", 0, nullptr) != 0)
            return "mounting tracefs at " + tracefs + " failed: " + describeError (errno);

        return {};
    }

    /** The id of a tracepoint (e.g. "raw_syscalls/sys_enter"), or -1 with the reason in failure. */
    long readTracepointId (const std::string& event, std::string& failure)
    {
        const auto path = tracefs + "/events/" + event + "/id";
        std::ifstream file (path);
        long id = -1;

        if (! file.is_open())
        {
            failure = "cannot open " + path + ": " + describeError (errno)
                      + (errno == ENOENT ? "; the kernel has no such tracepoint" : "");
            return -1;
        }

        if (! (file >> id) || id < 0)
        {
            failure = "cannot read a tracepoint id from " + path;
            return -1;
        }

        return id;
    }

    int readPerfEventParanoia()
    {
        int level = INT_MIN;
        std::ifstream ("/proc/sys/kernel/perf_event_paranoid") >> level;
        return level;
    }

    /** Opens a counter of one tracepoint on the calling thread, on whichever processor it runs. */
    int openTracepointCounter (long id, int groupLeader, std::string& failure)
    {
        perf_event_attr attributes {};
        attributes.size = sizeof (attributes);
        attributes.type = PERF_TYPE_TRACEPOINT;
        attributes.config = (std::uint64_t) id;
        attributes.read_format = PERF_FORMAT_GROUP;
        attributes.disabled = groupLeader < 0 ? 1 : 0; // members follow their leader

        const auto thread = (pid_t)::syscall (SYS_gettid);
        const auto fd =
            (int) ::syscall (SYS_perf_event_open, &attributes, thread, -1, groupLeader, PERF_FLAG_FD_CLOEXEC);

        if (fd < 0)
            failure = "perf_event_open of tracepoint " + std::to_string (id) + " failed: " + describeError (errno)
                      + "; counting kernel tracepoints needs root or CAP_PERFMON (kernel.perf_event_paranoid is "
                      + std::to_string (readPerfEventParanoia()) + ")";

        return fd;
    }
}
#endif

//==============================================================================
SystemCallCounter::SystemCallCounter()
{
    open();

    if (failure.empty())
        measureOwnCost();
}

SystemCallCounter::~SystemCallCounter()
{
#if defined(__linux__)
    for (auto fd : { futexCalls, allCalls })
        if (fd >= 0)
            ::close (fd);
#endif
}

void SystemCallCounter::open()
{
#if defined(__linux__)
    failure = mountTracefsIfAbsent();

    if (! failure.empty())
        return;

    const auto allId = readTracepointId ("raw_syscalls/sys_enter", failure);
    const auto futexId = allId < 0 ? -1 : readTracepointId ("syscalls/sys_enter_futex", failure);

    if (futexId < 0)
        return;

    allCalls = openTracepointCounter (allId, -1, failure);

    if (allCalls >= 0)
        futexCalls = openTracepointCounter (futexId, allCalls, failure);
#else
    failure = "system calls are counted through Linux's perf events only";
#endif
}

void SystemCallCounter::measureOwnCost()
{
    // The kernel sees the call that stops the counters enter while they count, and not the one that
    // starts them; measured rather than assumed, as the least of a few empty stretches.
    costOfOneStretch = { LONG_MAX, LONG_MAX };

    for (auto i = 0; i < 8; ++i)
    {
        reset();
        enable();
        disable();

        const auto empty = read();
        costOfOneStretch.all = std::min (costOfOneStretch.all, empty.all);
        costOfOneStretch.futex = std::min (costOfOneStretch.futex, empty.futex);
    }

    reset();
}

//==============================================================================
void SystemCallCounter::resume() noexcept
{
    if (counting || allCalls < 0)
        return;

    counting = true;
    ++numStretches;
    enable();
}

void SystemCallCounter::pause() noexcept
{
    if (! counting)
        return;

    disable();
    counting = false;
}

SystemCallCounter::Counts SystemCallCounter::getCounts() const
{
    const auto total = read();
    return { total.all - numStretches * costOfOneStretch.all, total.futex - numStretches * costOfOneStretch.futex };
}

//==============================================================================
SystemCallCounter::Counts SystemCallCounter::read() const
{
#if defined(__linux__)
    // PERF_FORMAT_GROUP: the number of counters, then their values in the order they were opened.
    std::uint64_t values[3] = {};

    if (allCalls >= 0 && ::read (allCalls, values, sizeof (values)) == (ssize_t) sizeof (values) && values[0] == 2)
        return { (long) values[1], (long) values[2] };

    if (failure.empty())
        failure = "reading the system-call counters failed: " + describeError (errno);
#endif

    return {};
}

void SystemCallCounter::reset() noexcept
{
#if defined(__linux__)
    ::ioctl (allCalls, PERF_EVENT_IOC_RESET, PERF_IOC_FLAG_GROUP);
#endif
}

void SystemCallCounter::enable() noexcept
{
#if defined(__linux__)
    ::ioctl (allCalls, PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
#endif
}

void SystemCallCounter::disable() noexcept
{
#if defined(__linux__)
    ::ioctl (allCalls, PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
#endif
}
