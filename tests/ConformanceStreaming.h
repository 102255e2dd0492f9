#pragma once

// What the conformance tests that stream through the bundle's instances share (ConformanceTests.h):
// a receiver on each platform, and this process's threads, to see what the plug-in started.

#include "ConformanceTests.h"

#if defined(_WIN32)
#include "support/WinsockListener.h"

#include <tlhelp32.h>
#endif

namespace
{
    /** The size on the wire of a stereo block: a frame header, the message's header and the samples. */
    constexpr long long stereoFrameBytes (int blockSize) { return 8 + 14 + 2LL * blockSize * 4; }

#if defined(_WIN32)
    /** Stands in for the desktop application: reads and throws away everything. */
    struct StreamingReceiver
    {
        WinsockListener listener { WinsockListener::Behaviour::discard };

        int getPort() const { return listener.getPort(); }
        int getNumAccepted() const { return listener.getNumAccepted(); }

        /** What has arrived, in stereo blocks of the size given. */
        long long getNumBlocks (int blockSize) const
        {
            return listener.getNumBytesRead() / stereoFrameBytes (blockSize);
        }
    };

    using ThreadId = DWORD;

    /** This process's threads; their names are not kept where the framework is built by MinGW. */
    inline std::set<ThreadId> listThreadIds()
    {
        std::set<ThreadId> ids;
        const auto snapshot = ::CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);

        if (snapshot == INVALID_HANDLE_VALUE)
            return ids;

        THREADENTRY32 entry {};
        entry.dwSize = sizeof (entry);

        for (auto more = ::Thread32First (snapshot, &entry); more; more = ::Thread32Next (snapshot, &entry))
            if (entry.th32OwnerProcessID == ::GetCurrentProcessId())
                ids.insert (entry.th32ThreadID);

        ::CloseHandle (snapshot);
        return ids;
    }

    inline std::string describeThread (ThreadId id) { return std::to_string (id); }
#else
    struct StreamingReceiver
    {
        LoopbackListener listener { LoopbackListener::Behaviour::countFrames };

        int getPort() const { return listener.getPort(); }
        int getNumAccepted() const { return listener.getNumAccepted(); }
        long long getNumBlocks (int) const { return (long long) listener.getNumFrames(); }
    };

    using ThreadId = int;

    inline std::set<ThreadId> listThreadIds()
    {
        std::set<ThreadId> ids;

        for (const auto& thread : listThreads())
            ids.insert (thread.id);

        return ids;
    }

    inline std::string describeThread (ThreadId id)
    {
        auto name = readThreadFile (id, "comm");

        if (! name.empty() && name.back() == '\n')
            name.pop_back();

        return "\"" + name + "\"";
    }
#endif

    /** The threads that are not among those listed before, for a failure message. */
    inline std::string describeNewThreads (const std::set<ThreadId>& before)
    {
        std::string threads;

        for (const auto id : listThreadIds())
            if (before.count (id) == 0)
                threads += " " + describeThread (id);

        return threads.empty() ? " none" : threads;
    }
}
