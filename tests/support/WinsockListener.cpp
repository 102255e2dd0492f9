/*
 * Accepts TCP connections on a loopback port from a background thread, counting them and, when
 * discarding, the bytes read. The constructor starts the thread only if every socket step worked;
 * otherwise port stays 0. The thread loops around select until the destructor sets stopping. The
 * flag and the counters are atomic because the thread shares them with the owner.
 */
#include "WinsockListener.h"

#include <winsock2.h>

#include <vector>

WinsockListener::WinsockListener (Behaviour behaviourToUse) : behaviour (behaviourToUse), listenSocket (INVALID_SOCKET)
{
    WSADATA data;
    // Remembered because WSACleanup must only follow a WSAStartup that succeeded.
    started = ::WSAStartup (MAKEWORD (2, 2), &data) == 0;

    if (! started)
        return;

    const auto s = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads back the choice.
    address.sin_port = 0;
    int length = sizeof (address);

    if (s == INVALID_SOCKET || ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (s, SOMAXCONN) != 0 || ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        if (s != INVALID_SOCKET)
            ::closesocket (s);

        return;
    }

    listenSocket = s;
    port = ntohs (address.sin_port);
    // Started last, since run uses listenSocket at once.
    thread = std::thread ([this] { run(); });
}

WinsockListener::~WinsockListener()
{
    stopping = true;

    // Joined before the listening socket is closed, because run uses it until it returns.
    if (thread.joinable())
        thread.join();

    if (listenSocket != INVALID_SOCKET)
        ::closesocket ((SOCKET) listenSocket);

    if (started)
        ::WSACleanup();
}

void WinsockListener::run()
{
    std::vector<SOCKET> connections;
    std::vector<char> chunk (1 << 16);

    while (! stopping)
    {
        // select overwrites the set with the sockets that are ready, so it is rebuilt on each
        // pass.
        fd_set readable;
        FD_ZERO (&readable);
        FD_SET ((SOCKET) listenSocket, &readable);

        // When stalling, connections stay open but are neither watched nor read.
        if (behaviour == Behaviour::discard)
            for (const auto c : connections)
                FD_SET (c, &readable);

        // A short time-out, so that the destructor's request to stop is seen soon.
        timeval timeout { 0, 20000 };

        if (::select (0, &readable, nullptr, nullptr, &timeout) <= 0)
            continue;

        if (FD_ISSET ((SOCKET) listenSocket, &readable))
        {
            const auto accepted = ::accept ((SOCKET) listenSocket, nullptr, nullptr);

            if (accepted != INVALID_SOCKET)
            {
                // This socket was not in the set given to select, so its data is read on a later
                // pass.
                connections.push_back (accepted);
                ++numAccepted;
            }
        }

        for (auto i = connections.begin(); i != connections.end();)
        {
            if (behaviour == Behaviour::discard && FD_ISSET (*i, &readable))
            {
                const auto n = ::recv (*i, chunk.data(), (int) chunk.size(), 0);

                // 0 means the peer closed the connection, a negative value that reading failed.
                if (n <= 0)
                {
                    ::closesocket (*i);
                    // erase returns the next connection, so the increment below must be skipped.
                    i = connections.erase (i);
                    continue;
                }

                numBytesRead += n;
            }

            ++i;
        }
    }

    for (const auto c : connections)
        ::closesocket (c);
}
