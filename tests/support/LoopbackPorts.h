#pragma once

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

/** Opens a TCP listener on 127.0.0.1 at the port given, or at one the system picks for port 0, and
    sets portOut to it. Returns the socket, or -1 if the port could not be had. socketFlags go to
    socket() (e.g. SOCK_NONBLOCK | SOCK_CLOEXEC).

    SO_REUSEADDR: a listener restarted on the port of one just closed must bind despite the old
    connections lingering in TIME_WAIT.
*/
inline int listenOnLoopback (int port, int& portOut, int socketFlags = 0, int backlog = SOMAXCONN)
{
    const auto fd = ::socket (AF_INET, SOCK_STREAM | socketFlags, 0);

    if (fd < 0)
        return -1;

    int on = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);

    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, backlog) != 0)
    {
        ::close (fd);
        return -1;
    }

    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    portOut = ntohs (address.sin_port);
    return fd;
}

/** Binds a TCP socket to a free loopback port BELOW the system's ephemeral range, or returns -1.

    A port the link keeps trying while nothing listens must lie outside that range: TCP lets a
    connect to a free local port succeed against itself when the kernel happens to pick that very
    port as the source, and the "connection" would then hold the port a test receiver wants. The
    desktop application's port, 10000, is outside the range too.
*/
inline int bindPortOutsideEphemeralRange (int& portOut)
{
    int low = 32768;
    std::ifstream ("/proc/sys/net/ipv4/ip_local_port_range") >> low;

    std::mt19937 random (std::random_device {}());
    std::uniform_int_distribution<int> candidates (12000, low - 1);

    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const auto fd = ::socket (AF_INET, SOCK_STREAM, 0);

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) candidates (random));

        if (fd >= 0 && ::bind (fd, (sockaddr*) &address, sizeof (address)) == 0)
        {
            portOut = ntohs (address.sin_port);
            return fd;
        }

        if (fd >= 0)
            ::close (fd);
    }

    return -1;
}

/** Holds a loopback TCP port bound but not listening: connecting to it is refused, and no other
    program can take it while the test runs.
*/
class RefusingPort
{
public:
    RefusingPort() { fd = bindPortOutsideEphemeralRange (port); }

    ~RefusingPort() { release(); }

    /** Lets the port go, e.g. so that a receiver started later can listen on it. */
    void release()
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

    int getPort() const { return port; }

private:
    int fd = -1;
    int port = 0;
};
