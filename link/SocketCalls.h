#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The socket calls of the link engine: BSD sockets on Linux and macOS, Winsock on Windows.
    Handles are plain ints (-1: none); on Windows they hold the SOCKET value.

    Nothing here blocks: connects, sends and receives return at once, and only waitForAny()
    sleeps, for no longer than it is told.
*/
namespace SocketCalls
{
    constexpr int noHandle = -1;

    /** What a send or a receive did besides moving bytes. */
    enum class Outcome
    {
        moved,      // some bytes were sent or received (or, for a receive, 0 at the end of the stream)
        wouldBlock, // nothing moved now; try again once the socket is ready
        failed      // the connection is unusable
    };

    /** Numeric forms of the addresses a host name resolves to, in the resolver's order. Blocks for
        as long as the system resolver takes.
    */
    juce::StringArray resolveAddresses (const juce::String& hostName);

    /** How a connect started. */
    enum class ConnectStart
    {
        connected,  // at once (the handle is ready)
        inProgress, // wait for the handle to become writable (or fail), then ask finishConnect()
        failed      // no handle was kept
    };

    /** Starts a non-blocking connect to a numeric address and port; handle receives the socket
        unless the start failed. The socket is never inherited by programs the host starts.
    */
    ConnectStart startConnect (const juce::String& numericAddress, int port, int& handle);

    /** True when the connect started on the handle has succeeded, once it has reported ready. */
    bool finishConnect (int handle);

    /** Makes a freshly connected socket ready for the link: no SIGPIPE for a write to a vanished
        peer and small frames sent at once.
    */
    void prepareConnected (int handle);

    /** True if the socket ended up connected to itself: TCP lets a connect to a free local port
        that lies in the ephemeral range succeed against its own source port, and such a "peer"
        would hold the port the desktop application wants to listen on.
    */
    bool isConnectedToItself (int handle);

    /** Shuts both directions down: the peer sees the connection end, and a wait on the socket
        returns, without freeing the handle.
    */
    void shutDown (int handle);

    /** Frees the handle. */
    void close (int handle);

    /** Sends as many of the bytes as the socket takes now. */
    Outcome sendSome (int handle, const void* data, size_t size, size_t& bytesSent);

    /** Receives what is waiting. */
    Outcome receiveSome (int handle, void* buffer, size_t size, size_t& bytesReceived);

    /** One socket to wait for, and what it turned out to be. */
    struct Waited
    {
        int handle = noHandle;
        bool wantRead = false, wantWrite = false;
        bool readable = false, writable = false, failed = false;
    };

    /** Waits up to timeoutMs (negative: without a limit) until one of the sockets is ready as it
        wants, and tells each what it is. False on an error of the wait itself (an interruption
        counts as a wake-up with nothing ready).
    */
    bool waitForAny (std::vector<Waited>& sockets, int timeoutMs);

    /** Something another thread can wake waitForAny() with: a handle to wait on for reading. */
    class WakeUpHandle
    {
    public:
        WakeUpHandle();
        ~WakeUpHandle();

        /** The handle to include, wanting to read. noHandle if it could not be made. */
        int getHandle() const noexcept { return readHandle; }

        /** Makes the handle readable. Any thread; no lock. */
        void wake() noexcept;

        /** Takes every wake-up given so far. The waiting thread. */
        void drain() noexcept;

    private:
        int readHandle = noHandle, writeHandle = noHandle;

        JUCE_DECLARE_NON_COPYABLE (WakeUpHandle)
    };
}
