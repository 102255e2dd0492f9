#include "link/SocketCalls.h"

#if JUCE_WINDOWS
#include <cstring>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace SocketCalls
{

    namespace
    {
        SOCKET toSocket (int handle) { return (SOCKET) (juce::pointer_sized_int) handle; }

        int waitFor (int handle, short events, int timeoutMs)
        {
            WSAPOLLFD entry {};
            entry.fd = toSocket (handle);
            entry.events = events;

            const auto ready = ::WSAPoll (&entry, 1, timeoutMs);
            return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
        }

        Outcome outcomeOfError()
        {
            const auto error = ::WSAGetLastError();
            return error == WSAEWOULDBLOCK || error == WSAEINTR ? Outcome::wouldBlock : Outcome::failed;
        }
    }

    void prepareConnected (int handle)
    {
        const auto socket = toSocket (handle);

        // A host that starts another program must not hand it our connection.
        ::SetHandleInformation (reinterpret_cast<HANDLE> (socket), HANDLE_FLAG_INHERIT, 0);

        // Small frames must leave at once, not wait for the peer's acknowledgement.
        BOOL on = TRUE;
        ::setsockopt (socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*> (&on), sizeof (on));

        // Winsock has no per-call "don't wait" flag: the whole socket becomes non-blocking. Winsock
        // raises no signal for a write to a vanished peer.
        u_long nonBlocking = 1;
        ::ioctlsocket (socket, FIONBIO, &nonBlocking);
    }

    bool isConnectedToItself (int handle)
    {
        sockaddr_storage local {}, peer {};
        int localLength = sizeof (local), peerLength = sizeof (peer);

        return ::getsockname (toSocket (handle), reinterpret_cast<sockaddr*> (&local), &localLength) == 0
               && ::getpeername (toSocket (handle), reinterpret_cast<sockaddr*> (&peer), &peerLength) == 0
               && localLength == peerLength && std::memcmp (&local, &peer, (size_t) localLength) == 0;
    }

    void shutDown (int handle) { ::shutdown (toSocket (handle), SD_BOTH); }

    Outcome sendSome (int handle, const void* data, size_t size, size_t& bytesSent)
    {
        // Every write leaves as it is written (TCP_NODELAY). A longer write than one call takes is
        // continued by the caller.
        WSABUF buffer { (ULONG) juce::jmin (size, (size_t) 1 << 30), static_cast<CHAR*> (const_cast<void*> (data)) };
        DWORD written = 0;

        if (::WSASend (toSocket (handle), &buffer, 1, &written, 0, nullptr, nullptr) != 0)
            return outcomeOfError();

        bytesSent = written;
        return Outcome::moved;
    }

    Outcome receiveSome (int handle, void* buffer, size_t size, size_t& bytesReceived)
    {
        const auto received =
            ::recv (toSocket (handle), static_cast<char*> (buffer), (int) juce::jmin (size, (size_t) 1 << 20), 0);

        if (received < 0)
            return outcomeOfError();

        bytesReceived = (size_t) received;
        return Outcome::moved;
    }

    int waitUntilWritable (int handle, int timeoutMs) { return waitFor (handle, POLLWRNORM, timeoutMs); }
    int waitUntilReadable (int handle, int timeoutMs) { return waitFor (handle, POLLRDNORM, timeoutMs); }

} // namespace SocketCalls
#endif
