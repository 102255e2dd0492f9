#include "StalledWriter.h"
#include "OpenSockets.h"
#include "ThreadList.h"

#include <cstddef>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#endif

#if defined(__linux__)
namespace
{
    /** The number of the system call the thread waits in; -1 while it runs or waits outside one. */
    long readWaitingSystemCall (int thread)
    {
        // The file starts with the call's number, with "running", or with -1 for a thread blocked
        // outside a system call. An empty text gives -1 too.
        std::istringstream file (readThreadFile (thread, "syscall"));
        std::string first;

        if (! (file >> first) || first == "running")
            return -1;

        return std::stol (first);
    }
}
#endif

//==============================================================================
StalledWriter::StalledWriter (std::string name, int port) : threadName (std::move (name)), readerPort (port) {}

bool StalledWriter::isStalled() const
{
    // A moment after the push: a writer just woken for it still shows as asleep until it runs,
    // and then writes, which grows the send queue.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    const auto queuedBefore = lastBytesQueued;
    lastLook.clear();
    return isWindowClosedWithNothingInFlight() && isWriterAsleep() && queuedBefore >= 0
           && lastBytesQueued == queuedBefore;
}

bool StalledWriter::isWindowClosedWithNothingInFlight() const
{
#if defined(__linux__)
    const auto fd = findSocketConnectedTo (readerPort);
    tcp_info info {};
    socklen_t length = sizeof (info);

    if (fd < 0 || ::getsockopt (fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof (tcp_info, tcpi_snd_wnd) + sizeof (info.tcpi_snd_wnd))
    {
        lastLook = "no socket of this process is connected to port " + std::to_string (readerPort);
        return false;
    }

    // The kernel grows a send buffer while acknowledgements come (those of the window probes
    // too), so a writer may find room again after a while: only a queue that stays the same
    // from one look to the next shows a buffer that takes no more.
    int queued = -1;
    ::ioctl (fd, SIOCOUTQ, &queued);
    lastBytesQueued = queued;

    lastLook = "the reader's window " + std::to_string (info.tcpi_snd_wnd) + " bytes, "
               + std::to_string (info.tcpi_unacked) + " segments unacknowledged, " + std::to_string (queued)
               + " bytes queued";

    return info.tcpi_snd_wnd == 0 && info.tcpi_unacked == 0;
#else
    return false;
#endif
}

bool StalledWriter::isWriterAsleep() const
{
#if defined(__linux__)
    const auto threads = findThreadsNamed (threadName);

    if (threads.size() != 1)
    {
        lastLook += "; " + std::to_string (threads.size()) + " threads named '" + threadName + "'";
        return false;
    }

    const auto call = readWaitingSystemCall (threads.front());
    lastLook +=
        "; '" + threadName + "' " + (call < 0 ? std::string ("runs") : "waits in system call " + std::to_string (call));

    return call == SYS_futex;
#else
    return false;
#endif
}
