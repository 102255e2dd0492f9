#include "link/SocketCalls.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace SocketCalls
{

    namespace
    {
#if defined(MSG_NOSIGNAL)
        // A write to a peer that has gone must fail with EPIPE, not raise SIGPIPE in the host.
        constexpr int sendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
        constexpr int sendFlags = MSG_DONTWAIT;
#endif

        int waitFor (int handle, short events, int timeoutMs)
        {
            pollfd entry { handle, events, 0 };
            const auto ready = ::poll (&entry, 1, timeoutMs);

            if (ready < 0 && errno == EINTR)
                return 0;

            return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
        }

        Outcome outcomeOfError()
        {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Outcome::wouldBlock : Outcome::failed;
        }
    }

    void prepareConnected (int handle)
    {
        // A host that starts another program must not hand it our connection.
        fcntl (handle, F_SETFD, fcntl (handle, F_GETFD) | FD_CLOEXEC);

        int on = 1;

#if defined(SO_NOSIGPIPE)
        setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif

        // Small frames must leave at once, not wait for the peer's acknowledgement.
        setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
    }

    bool isConnectedToItself (int handle)
    {
        sockaddr_storage local {}, peer {};
        socklen_t localLength = sizeof (local), peerLength = sizeof (peer);

        return getsockname (handle, reinterpret_cast<sockaddr*> (&local), &localLength) == 0
               && getpeername (handle, reinterpret_cast<sockaddr*> (&peer), &peerLength) == 0
               && localLength == peerLength && std::memcmp (&local, &peer, localLength) == 0;
    }

    void shutDown (int handle) { ::shutdown (handle, SHUT_RDWR); }

    Outcome sendSome (int handle, const void* data, size_t size, size_t& bytesSent)
    {
        const auto written = ::send (handle, data, size, sendFlags);

        if (written < 0)
            return outcomeOfError();

        bytesSent = (size_t) written;
        return Outcome::moved;
    }

    Outcome receiveSome (int handle, void* buffer, size_t size, size_t& bytesReceived)
    {
        const auto received = ::recv (handle, buffer, size, MSG_DONTWAIT);

        if (received < 0)
            return outcomeOfError();

        bytesReceived = (size_t) received;
        return Outcome::moved;
    }

    int waitUntilWritable (int handle, int timeoutMs) { return waitFor (handle, POLLOUT, timeoutMs); }
    int waitUntilReadable (int handle, int timeoutMs) { return waitFor (handle, POLLIN, timeoutMs); }

} // namespace SocketCalls
#endif
