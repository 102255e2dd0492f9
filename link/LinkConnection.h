#pragma once

#include <juce_events/juce_events.h>

#include "link/CallbackGate.h"
#include "link/ConnectionLosses.h"
#include "link/FrameHeader.h"
#include "link/LinkReader.h"
#include "link/LinkSocket.h"

#include <atomic>
#include <memory>

//==============================================================================
/**
    A framed TCP connection to the desktop application, speaking the same wire format and offering
    the connection callbacks of juce::InterprocessConnection (connectionMade and connectionLost,
    delivered on the message thread), with these differences, each of which keeps a misbehaving
    peer from hurting the host:

    - Writes never raise SIGPIPE, and a write to a peer that stopped reading gives up as soon as
      the writing juce::Thread is asked to exit or the connection is closed, so every thread that
      writes can be stopped well within its time-out (see LinkSocket).
    - Incoming frames are read through a small fixed buffer, whatever size their header claims,
      and discarded: nothing the desktop application sends is used, so nothing is kept or posted,
      and a peer cannot make the host allocate (see LinkReader).
    - Bytes that break the framing (a wrong magic number, or a close in the middle of a frame)
      count as a loss: the socket is closed and connectionLost is called, as for any other loss.

    This class connects and disconnects its parts: the socket, its reader thread, the record of
    losses and the gate that carries callbacks to the message thread.

    A subclass must call disconnect() in its own destructor, so that no callback queued for the
    message thread reaches a half-destroyed object.
*/
class LinkConnection
{
public:
    using LossReport = ConnectionLosses::Report;

    enum class Notify
    {
        no,
        yes
    };

    /** Which connection is up, if any: a number that changes whenever a connection comes up or
        goes down, and is odd exactly while one is up. Read in one atomic load, so the audio thread
        can tag what it writes with the connection it wrote for.
    */
    using ConnectionId = juce::uint32;

    static constexpr bool isUp (ConnectionId id) noexcept { return (id & 1) != 0; }

    LinkConnection();
    virtual ~LinkConnection();

    //==============================================================================
    /** Closes any earlier socket, then tries each of the addresses (numeric, resolved by the
        caller: the link's connect worker resolves once and then tries every 300 ms), allowing each
        at most timeOutMillisecs. On success the socket is installed, connectionMade is queued for
        the message thread and the reader thread starts. Gives up early when the calling
        juce::Thread is asked to exit. Any thread.
    */
    bool connectToSocket (const juce::StringArray& addresses, int portNumber, int timeOutMillisecs);

    /** Closes the socket, stops the reader (allowing it timeoutMs) and, with Notify::yes and a
        connection that was up, queues connectionLost. Callbacks queued before this call are then
        discarded. Any thread but the reader's.
    */
    void disconnect (int timeoutMs = -1, Notify notify = Notify::yes);

    /** True while a socket is installed and its reader is running. One atomic read, so the audio
        thread may ask before every block. Any thread.
    */
    bool isConnected() const noexcept { return isUp (getConnectionId()); }

    /** The connection that is up now, or one that says none is (see ConnectionId). Any thread. */
    ConnectionId getConnectionId() const noexcept { return connectionId.load (std::memory_order_acquire); }

    /** What is known of the last connection that was lost. Read it in connectionLost. Any thread. */
    LossReport getLastLoss() const noexcept { return losses.getLastLoss(); }

    /** Writes whole frames, given as one run of bytes or two (where a ring wraps), in order, to
        the connection `to`, and to no other: nothing is written unless that connection is still
        the one up, so frames made for a connection that has gone never reach the next one.
        Returns true only when every byte was written. Waits while the peer's receive window is
        full, but returns false as soon as the calling juce::Thread is asked to exit or the
        connection is closed. One thread at a time (the link's queue thread).
    */
    bool send (ConnectionId to, const void* first, size_t firstSize, const void* second = nullptr,
               size_t secondSize = 0);

    //==============================================================================
    /** Called on the message thread once the connection is up. */
    virtual void connectionMade() = 0;

    /** Called on the message thread after a connection that was up has been lost. */
    virtual void connectionLost() = 0;

private:
    void disconnectLocked (int timeoutMs, Notify notify);
    void installSocket (std::unique_ptr<juce::StreamingSocket> newSocket);
    void handleLossFromReader();
    void reportLoss();
    void postConnectionState (bool isUp);
    void raiseConnectionId() noexcept;
    void lowerConnectionId() noexcept;

    //==============================================================================
    LinkSocket socket;
    ConnectionLosses losses;

    // Serialises connectToSocket's installation against disconnect, which may run on another thread.
    juce::CriticalSection connectLock;

    LinkReader reader { socket, losses, FrameHeader::magic, [this] { handleLossFromReader(); } };

    std::shared_ptr<CallbackGate> gate { std::make_shared<CallbackGate>() };

    // Odd from a socket's installation until its loss is noticed or it is closed: raised after the
    // socket is installed and lowered before it is closed, so a thread that sees it odd finds that
    // socket (or a closed one, which fails its write at once).
    std::atomic<ConnectionId> connectionId { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkConnection)
};
