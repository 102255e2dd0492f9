#pragma once

#include <juce_core/juce_core.h>

/** The socket calls under LinkSocket that JUCE's StreamingSocket does not offer: BSD sockets
    on Linux and macOS, Winsock on Windows. Handles are StreamingSocket's raw handles.

    Each call is made by whichever thread holds the connection's socket lock; none of them blocks
    longer than the time-out it is given.
*/
namespace SocketCalls
{
    /** What a send or a receive did besides moving bytes. */
    enum class Outcome
    {
        moved,      // some bytes were sent or received (or, for a receive, 0 at the end of the stream)
        wouldBlock, // nothing moved now; try again after waiting
        failed      // the connection is unusable
    };

    /** Numeric forms of the addresses a host name resolves to, in the resolver's order. */
    juce::StringArray resolveAddresses (const juce::String& hostName);

    /** Makes a freshly connected socket ready for the link: never inherited by programs the host
        starts, no SIGPIPE for a write to a vanished peer, small frames sent at once, and writes
        that return instead of blocking when the peer stops reading.
    */
    void prepareConnected (int handle);

    /** True if the socket ended up connected to itself: TCP lets a connect to a free local port
        that lies in the ephemeral range succeed against its own source port, and such a "peer"
        would hold the port the desktop application wants to listen on.
    */
    bool isConnectedToItself (int handle);

    /** Shuts both directions down, which wakes a reader or writer blocked on the socket without
        freeing the handle.
    */
    void shutDown (int handle);

    /** Sends as many of the bytes as the socket takes now, without blocking. */
    Outcome sendSome (int handle, const void* data, size_t size, size_t& bytesSent);

    /** Receives what is waiting, without blocking. */
    Outcome receiveSome (int handle, void* buffer, size_t size, size_t& bytesReceived);

    /** Waits up to the time-out (negative: without one) for room to write or for something to read: 1 when ready (or the
        socket has failed, which the next call reports), 0 on time-out or interruption, -1 on error.
    */
    int waitUntilWritable (int handle, int timeoutMs);
    int waitUntilReadable (int handle, int timeoutMs);
}
