/*
 * Wraps the POSIX socket, poll and pipe calls behind plain int handles and a few outcome values,
 * on platforms other than Windows. A connection begun by startConnect may still be under way when
 * it returns: waitForAny shows when it has settled, and finishConnect reads how it ended. sendSome
 * and receiveSome never wait, so a caller goes back to waitForAny after wouldBlock. WakeUpHandle
 * is a pipe whose read end becomes readable once wake has written to it.
 */
#include "link/SocketCalls.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

        Outcome outcomeOfError()
        {
            // Must run straight after the failed call, before anything else can change errno. An
            // interrupted call counts as wouldBlock because trying again is enough.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Outcome::wouldBlock : Outcome::failed;
        }

        void keepFromChildren (int handle)
        {
            // A host that starts another program must not hand it our connection.
            fcntl (handle, F_SETFD, fcntl (handle, F_GETFD) | FD_CLOEXEC);
        }

        void makeNonBlocking (int handle) { fcntl (handle, F_SETFL, fcntl (handle, F_GETFL) | O_NONBLOCK); }
    }

    ConnectStart startConnect (const juce::String& numericAddress, int port, int& handle)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // The numeric flags keep getaddrinfo away from the resolver, so it cannot stall on a name
        // lookup; a host name fails here.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;

        addrinfo* info = nullptr;

        if (getaddrinfo (numericAddress.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &info) != 0)
            return ConnectStart::failed;

        auto start = ConnectStart::failed;
        const auto newHandle = ::socket (info->ai_family, SOCK_STREAM, 0);

        if (newHandle >= 0)
        {
            keepFromChildren (newHandle);
            // Set before connect, which would otherwise hold the calling thread until the peer
            // answers or the system gives up.
            makeNonBlocking (newHandle);

            // An interrupted connect carries on in the background, just as with EINPROGRESS, so
            // both are left for finishConnect to settle.
            if (::connect (newHandle, info->ai_addr, info->ai_addrlen) == 0)
                start = ConnectStart::connected;
            else if (errno == EINPROGRESS || errno == EINTR)
                start = ConnectStart::inProgress;

            if (start == ConnectStart::failed)
                ::close (newHandle);
            else
                handle = newHandle;
        }

        freeaddrinfo (info);
        return start;
    }

    // Call it once waitForAny reports the handle writable or failed: while the connect is still
    // pending there is no error to read, and the result would be true. Reading SO_ERROR also
    // clears it.
    bool finishConnect (int handle)
    {
        int error = 0;
        socklen_t length = sizeof (error);
        return getsockopt (handle, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }

    void prepareConnected (int handle)
    {
        int on = 1;

#if defined(SO_NOSIGPIPE)
        setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif

        // Small frames must leave at once, not wait for the peer's acknowledgement.
        setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
    }

    // A TCP connect to a local port without a listener can meet itself when the system picks that
    // same port as the source. Both ends then have one address.
    bool isConnectedToItself (int handle)
    {
        sockaddr_storage local {}, peer {};
        socklen_t localLength = sizeof (local), peerLength = sizeof (peer);

        return getsockname (handle, reinterpret_cast<sockaddr*> (&local), &localLength) == 0
               && getpeername (handle, reinterpret_cast<sockaddr*> (&peer), &peerLength) == 0
               && localLength == peerLength && std::memcmp (&local, &peer, localLength) == 0;
    }

    void shutDown (int handle) { ::shutdown (handle, SHUT_RDWR); }

    void close (int handle) { ::close (handle); }

    Outcome sendSome (int handle, const void* data, size_t size, size_t& bytesSent)
    {
        const auto written = ::send (handle, data, size, sendFlags);

        if (written < 0)
            return outcomeOfError();

        bytesSent = (size_t) written;
        return Outcome::moved;
    }

    // A peer's orderly close arrives as moved with zero bytes, so callers must look at
    // bytesReceived, which is left untouched on the other outcomes.
    Outcome receiveSome (int handle, void* buffer, size_t size, size_t& bytesReceived)
    {
        const auto received = ::recv (handle, buffer, size, MSG_DONTWAIT);

        if (received < 0)
            return outcomeOfError();

        bytesReceived = (size_t) received;
        return Outcome::moved;
    }

    bool waitForAny (std::vector<Waited>& sockets, int timeoutMs)
    {
        std::vector<pollfd> entries;
        entries.reserve (sockets.size());

        for (const auto& s : sockets)
            entries.push_back (
                { s.handle, (short) ((s.wantRead ? POLLIN : 0) | (s.wantWrite ? POLLOUT : 0)), (short) 0 });

        const auto ready = ::poll (entries.data(), (nfds_t) entries.size(), timeoutMs);

        if (ready < 0)
            return errno == EINTR;

        for (size_t i = 0; i < sockets.size(); ++i)
        {
            const auto events = entries[i].revents;
            // A hang-up counts as readable so that the reader goes on to receive the remaining
            // bytes and then the end of the stream.
            sockets[i].readable = (events & (POLLIN | POLLHUP)) != 0;
            sockets[i].writable = (events & POLLOUT) != 0;
            sockets[i].failed = (events & (POLLERR | POLLNVAL)) != 0;
        }

        return true;
    }

    //==============================================================================
    WakeUpHandle::WakeUpHandle()
    {
        int ends[2] {};

        if (::pipe (ends) != 0)
            return;

        for (auto end : ends)
        {
            keepFromChildren (end);
            // Needed on both ends: drain loops until its read would block, and wake must not stall
            // on a full pipe.
            makeNonBlocking (end);
        }

        readHandle = ends[0];
        writeHandle = ends[1];
    }

    WakeUpHandle::~WakeUpHandle()
    {
        if (readHandle >= 0)
            ::close (readHandle);

        if (writeHandle >= 0)
            ::close (writeHandle);
    }

    void WakeUpHandle::wake() noexcept
    {
        // A full pipe already holds a wake-up.
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (writeHandle, &byte, 1);
    }

    void WakeUpHandle::drain() noexcept
    {
        char bytes[64];

        while (::read (readHandle, bytes, sizeof (bytes)) > 0) {}
    }

} // namespace SocketCalls
#endif
