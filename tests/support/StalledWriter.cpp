#include "StalledWriter.h"
#include "OpenSockets.h"
#include "ThreadList.h"

#include <cstddef>
#include <fstream>
#include <sstream>
#include <vector>

#if defined(__linux__)
#include <linux/tcp.h>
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

bool StalledWriter::isHeldInWrite() const
{
    lastLook.clear();
    return isWindowClosedWithNothingInFlight() && isWriterWaitingOutsideFutex();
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

    lastLook = "the reader's window " + std::to_string (info.tcpi_snd_wnd) + " bytes, "
               + std::to_string (info.tcpi_unacked) + " segments unacknowledged";

    return info.tcpi_snd_wnd == 0 && info.tcpi_unacked == 0;
#else
    return false;
#endif
}

bool StalledWriter::isWriterWaitingOutsideFutex() const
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

    return call >= 0 && call != SYS_futex;
#else
    return false;
#endif
}
