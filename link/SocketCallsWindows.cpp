// Winsock's fd_set holds FD_SETSIZE sockets (64 unless set before its header): room for every
// link of a large session, and the engine's wake-up.
#define FD_SETSIZE 1024

#include "link/SocketCalls.h"

#if JUCE_WINDOWS
#include <cstring>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace SocketCalls
{

    namespace
    {
        // Winsock sockets are pointer-sized, but their values fit in 32 bits, so an int can carry
        // them. The step through a signed type extends the sign: -1 comes back as INVALID_SOCKET.
        SOCKET toSocket (int handle) { return (SOCKET) (juce::pointer_sized_int) handle; }
        int toHandle (SOCKET socket) { return (int) (juce::pointer_sized_int) socket; }

        Outcome outcomeOfError()
        {
            // Winsock reports errors through its own per-thread code, not errno; it is read here
            // before another call can replace it.
            const auto error = ::WSAGetLastError();
            return error == WSAEWOULDBLOCK || error == WSAEINTR ? Outcome::wouldBlock : Outcome::failed;
        }

        void prepareNew (SOCKET socket)
        {
            // A host that starts another program must not hand it our connection.
            ::SetHandleInformation (reinterpret_cast<HANDLE> (socket), HANDLE_FLAG_INHERIT, 0);

            // Winsock has no per-call "don't wait" flag: the whole socket becomes non-blocking.
            u_long nonBlocking = 1;
            ::ioctlsocket (socket, FIONBIO, &nonBlocking);
        }
    }

    ConnectStart startConnect (const juce::String& numericAddress, int port, int& handle)
    {
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;

        addrinfo* info = nullptr;

        if (getaddrinfo (numericAddress.toRawUTF8(), juce::String (port).toRawUTF8(), &hints, &info) != 0)
            return ConnectStart::failed;

        auto start = ConnectStart::failed;
        const auto socket = ::socket (info->ai_family, SOCK_STREAM, 0);

        if (socket != INVALID_SOCKET)
        {
            // Done before connect, so that connect returns at once with WSAEWOULDBLOCK while the
            // handshake goes on.
            prepareNew (socket);

            if (::connect (socket, info->ai_addr, (int) info->ai_addrlen) == 0)
                start = ConnectStart::connected;
            else if (::WSAGetLastError() == WSAEWOULDBLOCK)
                start = ConnectStart::inProgress;

            if (start == ConnectStart::failed)
                ::closesocket (socket);
            else
                handle = toHandle (socket);
        }

        freeaddrinfo (info);
        return start;
    }

    // Reads the socket's pending error, where zero means connected. Ask only after waitForAny has
    // reported the handle writable or failed, as a connect still under way has no error yet and
    // would pass for done.
    bool finishConnect (int handle)
    {
        int error = 0;
        int length = sizeof (error);
        return ::getsockopt (toSocket (handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*> (&error), &length) == 0
               && error == 0;
    }

    void prepareConnected (int handle)
    {
        // Small frames must leave at once, not wait for the peer's acknowledgement. Winsock raises
        // no signal for a write to a vanished peer.
        BOOL on = TRUE;
        ::setsockopt (toSocket (handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*> (&on), sizeof (on));
    }

    // Without a listener on a local port, a TCP connect can pick that very port as its source and
    // succeed against itself. Equal local and peer addresses give it away; zeroed storage keeps
    // stray bytes out of the comparison.
    bool isConnectedToItself (int handle)
    {
        sockaddr_storage local {}, peer {};
        int localLength = sizeof (local), peerLength = sizeof (peer);

        return ::getsockname (toSocket (handle), reinterpret_cast<sockaddr*> (&local), &localLength) == 0
               && ::getpeername (toSocket (handle), reinterpret_cast<sockaddr*> (&peer), &peerLength) == 0
               && localLength == peerLength && std::memcmp (&local, &peer, (size_t) localLength) == 0;
    }

    void shutDown (int handle) { ::shutdown (toSocket (handle), SD_BOTH); }

    void close (int handle) { ::closesocket (toSocket (handle)); }

    Outcome sendSome (int handle, const void* data, size_t size, size_t& bytesSent)
    {
        // A longer write than one call takes is continued by the caller.
        WSABUF buffer { (ULONG) juce::jmin (size, (size_t) 1 << 30), static_cast<CHAR*> (const_cast<void*> (data)) };
        DWORD written = 0;

        if (::WSASend (toSocket (handle), &buffer, 1, &written, 0, nullptr, nullptr) != 0)
            return outcomeOfError();

        // May be less than size: of a 3 GiB buffer, at most 1 GiB is offered per call. Not set
        // when the send fails.
        bytesSent = written;
        return Outcome::moved;
    }

    Outcome receiveSome (int handle, void* buffer, size_t size, size_t& bytesReceived)
    {
        // recv takes an int length, so the request is capped before the cast: a 3 MiB buffer gets
        // at most 1 MiB per call. Zero received means the peer closed its side, and is still
        // reported as moved.
        const auto received =
            ::recv (toSocket (handle), static_cast<char*> (buffer), (int) juce::jmin (size, (size_t) 1 << 20), 0);

        if (received < 0)
            return outcomeOfError();

        bytesReceived = (size_t) received;
        return Outcome::moved;
    }

    bool waitForAny (std::vector<Waited>& sockets, int timeoutMs)
    {
        // select rather than WSAPoll: WSAPoll does not report a refused connect on older Windows 10,
        // where select lists it among the exceptions.
        fd_set reads, writes, exceptions;
        FD_ZERO (&reads);
        FD_ZERO (&writes);
        FD_ZERO (&exceptions);

        for (const auto& s : sockets)
        {
            if (reads.fd_count >= FD_SETSIZE)
                break;

            if (s.wantRead)
                FD_SET (toSocket (s.handle), &reads);

            if (s.wantWrite)
            {
                FD_SET (toSocket (s.handle), &writes);
                FD_SET (toSocket (s.handle), &exceptions);
            }
        }

        // 1500 ms becomes 1 s and 500000 microseconds. A negative time-out passes no limit at all,
        // so select waits until a socket is ready.
        timeval limit { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
        const auto ready = ::select (0, &reads, &writes, &exceptions, timeoutMs < 0 ? nullptr : &limit);

        if (ready == SOCKET_ERROR)
            return false;

        for (auto& s : sockets)
        {
            s.readable = FD_ISSET (toSocket (s.handle), &reads) != 0;
            s.writable = FD_ISSET (toSocket (s.handle), &writes) != 0;
            s.failed = FD_ISSET (toSocket (s.handle), &exceptions) != 0;
        }

        return true;
    }

    //==============================================================================
    // A datagram socket that sends to itself: select waits on sockets only.
    WakeUpHandle::WakeUpHandle()
    {
        // Winsock counts start-ups, so a successful one is matched by one WSACleanup: on the
        // failed paths below or in the destructor.
        WSADATA data {};

        if (::WSAStartup (MAKEWORD (2, 2), &data) != 0)
            return;

        const auto socket = ::socket (AF_INET, SOCK_DGRAM, IPPROTO_UDP);

        if (socket == INVALID_SOCKET)
        {
            ::WSACleanup();
            return;
        }

        // The port stays 0, so bind lets the system choose a free one and getsockname reads it
        // back. Connecting to that address lets send work without a destination and keeps out
        // datagrams from other senders.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        int length = sizeof (address);

        if (::bind (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::getsockname (socket, reinterpret_cast<sockaddr*> (&address), &length) != 0
            || ::connect (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            ::closesocket (socket);
            ::WSACleanup();
            return;
        }

        // drain relies on the non-blocking mode to stop; its last recv would otherwise wait for
        // another wake-up.
        prepareNew (socket);
        // One socket plays both ends, so the destructor closes it only once.
        readHandle = writeHandle = toHandle (socket);
    }

    WakeUpHandle::~WakeUpHandle()
    {
        if (readHandle == noHandle)
            return;

        ::closesocket (toSocket (readHandle));
        ::WSACleanup();
    }

    // Queues a one-byte datagram; its content does not matter, only that the socket becomes
    // readable and ends a select.
    void WakeUpHandle::wake() noexcept
    {
        const char byte = 1;
        ::send (toSocket (writeHandle), &byte, 1, 0);
    }

    // Merges several wake-ups into one: each recv takes one datagram, until none is left and recv
    // fails with WSAEWOULDBLOCK.
    void WakeUpHandle::drain() noexcept
    {
        char bytes[64];

        while (::recv (toSocket (readHandle), bytes, sizeof (bytes), 0) > 0) {}
    }

} // namespace SocketCalls
#endif
