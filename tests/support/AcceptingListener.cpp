/*
 * Opens a loopback TCP port and serves it from one thread, which polls the listening socket
 * together with the accepted connections. The constructor starts that thread only once the port is
 * known. The destructor sets a flag, joins the thread and only then closes the listening socket,
 * which the thread polls until it ends.
 */
#include "AcceptingListener.h"

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

AcceptingListener::AcceptingListener()
{
    listenFd = ::socket (AF_INET, SOCK_STREAM, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof (address);

    // Port 0 asks the system for a free one, and getsockname reads back its choice. If a call
    // fails, the port stays 0 and no thread starts.
    if (listenFd < 0
        || ::bind (listenFd, (sockaddr*) &address, sizeof (address)) != 0
        || ::listen (listenFd, 8) != 0
        || ::getsockname (listenFd, (sockaddr*) &address, &length) != 0)
        return;

    port = ntohs (address.sin_port);
    thread = std::thread ([this] { serve(); });
}

AcceptingListener::~AcceptingListener()
{
    stopping = true;

    if (thread.joinable())
        thread.join();

    if (listenFd >= 0)
        ::close (listenFd);
}

void AcceptingListener::serve()
{
    std::vector<int> connections;
    std::vector<char> buffer (65536);

    // Polls with a short time-out so that the destructor's request to stop is seen promptly.
    while (! stopping)
    {
        std::vector<pollfd> fds { { listenFd, POLLIN, 0 } };

        for (auto fd : connections)
            fds.push_back ({ fd, POLLIN, 0 });

        if (::poll (fds.data(), (nfds_t) fds.size(), 20) <= 0)
            continue;

        if ((fds[0].revents & POLLIN) != 0)
        {
            const auto fd = ::accept (listenFd, nullptr, nullptr);

            if (fd >= 0)
            {
                connections.push_back (fd);
                ++numAccepted;
            }
        }

        for (size_t i = 1; i < fds.size(); ++i)
        {
            // A read of zero or less means the peer closed or the connection failed. Erasing does
            // not disturb the loop, which walks fds; a connection accepted in this pass joins fds
            // in the next.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && ::read (fds[i].fd, buffer.data(), buffer.size()) <= 0)
            {
                ::close (fds[i].fd);
                connections.erase (std::find (connections.begin(), connections.end(), fds[i].fd));
            }
        }
    }

    for (auto fd : connections)
        ::close (fd);
}
