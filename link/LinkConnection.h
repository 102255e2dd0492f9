#pragma once

#include <juce_events/juce_events.h>

#include "link/IncomingFrames.h"
#include "link/SocketCalls.h"

#include <atomic>
#include <memory>

//==============================================================================
/**
    A framed TCP connection to the desktop application, speaking the same wire format and offering
    the same callbacks as juce::InterprocessConnection (connectionMade, connectionLost and
    messageReceived, all delivered on the message thread), with these differences, each of which
    keeps a misbehaving peer from hurting the host:

    - Writes never raise SIGPIPE, and a write to a peer that stopped reading gives up as soon as
      the writing juce::Thread is asked to exit or the connection is closed, so every thread that
      writes can be stopped well within its time-out.
    - Incoming frames are read through a small fixed buffer, whatever size their header claims;
      only small frames reach messageReceived, so a peer cannot make the host allocate.
    - Bytes that break the framing (a wrong magic number, or a close in the middle of a frame)
      count as a loss: the socket is closed and connectionLost is called, as for any other loss.

    A subclass must call disconnect() in its own destructor, so that no callback queued for the
    message thread reaches a half-destroyed object.
*/
class LinkConnection
{
public:
    /** The magic number in front of every frame; the desktop application checks it. */
    static constexpr juce::uint32 frameMagic = 0xF2B49E2Cu;

    /** Frames up to this size are handed to messageReceived; larger ones are skipped. */
    static constexpr size_t maxDeliveredMessageBytes = IncomingFrames::maxKeptBytes;

    enum class Notify { no, yes };

    LinkConnection();
    virtual ~LinkConnection();

    //==============================================================================
    /** Closes any earlier socket, then tries each address the host name resolves to, allowing each
        at most timeOutMillisecs. On success the socket is installed, connectionMade is queued for
        the message thread and the reader thread starts. Gives up early when the calling
        juce::Thread is asked to exit. Any thread; the link's connect worker calls it.
    */
    bool connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs);

    /** Closes the socket, stops the reader (allowing it timeoutMs) and, with Notify::yes and a
        connection that was up, queues connectionLost. Callbacks queued before this call are then
        discarded. Any thread but the reader's.
    */
    void disconnect (int timeoutMs = -1, Notify notify = Notify::yes);

    /** True while a socket is installed and its reader is running. Any thread. */
    bool isConnected() const;

    /** What is known of the last connection that was lost. */
    struct LossReport
    {
        /** From its installation to the moment its loss was noticed. */
        double millisecondsUp = 0.0;

        /** At least one whole frame was written to it. */
        bool carriedAudio = false;

        /** The peer sent bytes that break the framing: it is not the desktop application. */
        bool peerBrokeFraming = false;
    };

    /** Read it in connectionLost. Any thread. */
    LossReport getLastLoss() const noexcept;

    /** Sends one frame: the magic number and the message's size (both little-endian), then the
        message, in a single write. Returns true only when every byte was written. Waits while the
        peer's receive window is full, but returns false as soon as the calling juce::Thread is asked
        to exit or the connection is closed. With moreFollows, the caller promises another frame
        right after this one, and the bytes may wait for it so that both leave together. Any thread.
    */
    bool sendMessage (const juce::MemoryBlock& message, bool moreFollows = false);

    /** Frames that wait in the connection's own buffer and leave together in one write, so that
        blocks that piled up cost one system call rather than one each. One thread (the link's queue
        thread) uses them; the buffer is not shared with sendMessage.

        appendFrame writes the frame header for a message of messageSize bytes and returns where the
        message goes; the caller fills exactly that many bytes before the next call. The buffer grows
        (throwing std::bad_alloc when it cannot) only when a frame does not fit its current size.
    */
    void* appendFrame (size_t messageSize);

    /** The bytes appended and not sent yet, frame headers included. */
    size_t getNumAppendedBytes() const noexcept     { return appendedBytes; }

    /** Sends every appended frame in one write and empties the buffer, whatever the outcome; waits
        and gives up as sendMessage does. Returns true only when every byte was written.
    */
    bool sendAppendedFrames();

    //==============================================================================
    /** Called on the message thread once the connection is up. */
    virtual void connectionMade() = 0;

    /** Called on the message thread after a connection that was up has been lost. */
    virtual void connectionLost() = 0;

    /** Called on the message thread with a small frame sent by the peer (see
        maxDeliveredMessageBytes). At most one such delivery is pending at a time; frames arriving
        meanwhile are dropped.
    */
    virtual void messageReceived (const juce::MemoryBlock& message) = 0;

private:
    class ReaderThread;
    class CallbackGate;

    void disconnectLocked (int timeoutMs, Notify notify);
    void installSocket (std::unique_ptr<juce::StreamingSocket> newSocket);
    void shutDownSocket();
    void deleteSocket();
    void runReader();
    bool readIncomingBytes();
    void handleLossFromReader();
    void reportLoss();
    void postConnectionState (bool isUp);
    void postMessage (const void* data, size_t size);
    bool writeAll (SocketCalls::Piece* pieces, int numPieces, bool moreFollows);

    //==============================================================================
    // Guards `socket`: readers of the pointer (writers to the wire, the reader thread) take it for
    // reading; installing or deleting the socket takes it for writing, after shutDownSocket() has
    // woken anyone blocked on the wire.
    juce::ReadWriteLock socketLock;
    std::unique_ptr<juce::StreamingSocket> socket;

    // Serialises connectToSocket's installation against disconnect, which may run on another thread.
    juce::CriticalSection connectLock;

    // Used by the reader thread only; reset before each new reader starts.
    IncomingFrames incoming { frameMagic, [this] (const void* data, size_t size) { postMessage (data, size); } };

    // Frames appended by the sending thread and not written yet (see appendFrame).
    juce::HeapBlock<char> appended;
    size_t appendedCapacity = 0, appendedBytes = 0;

    std::unique_ptr<ReaderThread> reader;
    std::shared_ptr<CallbackGate> gate;

    std::atomic<bool> readerRunning { false };
    std::atomic<bool> socketInstalled { false };    // socket != nullptr, readable without the lock
    std::atomic<bool> deliveryPending { false };

    // True from the queued connectionMade until the matching connectionLost is queued, so that each
    // connection reports its loss once, whichever thread notices it first.
    std::atomic<bool> upReported { false };

    // What the current connection has done (reset when a socket is installed) and the summary of
    // the last lost one, written before its connectionLost is queued.
    std::atomic<double> installedAtMs { 0.0 };
    std::atomic<bool> sentAFrame { false }, framingBroken { false };
    std::atomic<double> lastLossMillisecondsUp { 0.0 };
    std::atomic<bool> lastLossCarriedAudio { false }, lastLossBrokeFraming { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkConnection)
};
