#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>

//==============================================================================
/**
    The connection's socket under its lock, with the loop that writes to it.

    Writers and the reader use the socket under the lock taken for reading; installing or closing
    it takes the lock for writing, after shutDown() has woken anyone blocked on the wire, so a
    socket is never deleted under a thread that still uses its handle.

    Writes never raise SIGPIPE, and a write to a peer that stopped reading gives up as soon as the
    writing juce::Thread is asked to exit or the socket is shut down, so every thread that writes
    can be stopped well within its time-out.
*/
class LinkSocket
{
public:
    LinkSocket() = default;

    /** Takes a connected socket (prepared with SocketCalls::prepareConnected). None may be installed. */
    void install (std::unique_ptr<juce::StreamingSocket> connected);

    /** True while a socket is installed. Any thread, without the lock. */
    bool isInstalled() const noexcept { return installed.load(); }

    /** Shuts both directions down, which wakes a reader or writer blocked on the socket without
        letting its handle be reused while they still hold it.
    */
    void shutDown();

    /** Deletes the socket, once nobody uses it. Call shutDown() first. */
    void close();

    /** A run of bytes to write. */
    struct Bytes
    {
        const void* data;
        size_t size;
    };

    /** Writes every byte of the runs, in order, to the one socket installed when it starts, if
        mayWrite (asked while the socket can no longer change) agrees, waiting while the peer's
        receive window is full: it sleeps until there is room, waking at most every
        writeWaitSliceMs to see whether its thread is being stopped. Returns true only when every
        byte was written; then calls onWholeWrite before letting go of the socket, so that what it
        records happens before the socket can be closed. Returns false at once without a socket or
        the agreement, and as soon as the calling juce::Thread is asked to exit or the socket fails.
    */
    bool writeAll (std::initializer_list<Bytes> runs, const std::function<bool()>& mayWrite,
                   const std::function<void()>& onWholeWrite);

    /** The longest a writer blocked by a peer that stopped reading sleeps before it checks whether
        its thread is being stopped: a stalled link wakes at most ten times a second, and its
        teardown waits at most this long for the writer.
    */
    static constexpr int writeWaitSliceMs = 100;

    enum class Received
    {
        bytes,       // some bytes arrived
        nothingYet,  // woken with nothing to read: try again
        endOfStream, // the peer closed the connection, or the socket was shut down
        failed       // no socket, or it is unusable
    };

    /** Sleeps until bytes arrive or the socket ends (without a time-out: every path that ends a
        connection shuts the socket down first), then receives what is waiting. The reader thread.
    */
    Received receive (void* buffer, size_t size, size_t& bytesReceived);

private:
    bool writeRun (int handle, const char* next, size_t left);

    juce::ReadWriteLock lock;
    std::unique_ptr<juce::StreamingSocket> socket; // guarded by lock
    std::atomic<bool> installed { false };         // socket != nullptr, readable without the lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkSocket)
};
