#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "link/CallbackGate.h"
#include "link/ConnectionLosses.h"
#include "link/FrameRing.h"
#include "link/WireFormat.h"
#include "link/QueueThreadScheduling.h"
#include "link/SocketCalls.h"

#include <atomic>
#include <functional>
#include <memory>

//==============================================================================
/**
    Everything the link engine keeps for one link: the ring its audio waits in, its socket, what
    it knows of the connection, and where it is in connecting. The engine's threads do the work
    (see LinkEngine); this class holds the state and the steps on it, each marked with the one
    thread that may take it.

    - The audio thread writes each block, already as its frame, into the ring (push). While no
      connection is up, push does nothing but read one atomic: audio produced then is dropped.
    - The sending thread takes what waits and writes it without blocking (sendWhatWaits); when
      the socket takes no more, the link is stalled until the socket is writable again, and the
      unsent rest waits, so that the connection still gets whole frames in order.
    - The polling thread connects (the socket's installation and loss), and reads everything the
      peer sends, to notice a loss or broken framing.

    Each frame is tagged with the connection it was written for, and goes on that connection or
    nowhere: the tag is checked under the socket's lock, which a new socket's installation takes.
    So every connection starts at a frame boundary, and a restarted application never gets audio
    from before it came back.

    Shared by the link's handle and the engine's threads (std::shared_ptr): the last one to let
    go closes the sockets, so no handle is freed while a thread still waits on it.
*/
class LinkState
{
public:
    /** Which connection is up, if any: a number that changes whenever a connection comes up or
        goes down, and is odd exactly while one is up.
    */
    using ConnectionId = juce::uint32;

    static constexpr bool isUp (ConnectionId id) noexcept { return (id & 1) != 0; }

    static constexpr int maxQueuedBlocks = 100;

    /** The shortest block the ring is made for when memory for the prepared size cannot be had. */
    static constexpr int minBlockSamples = 64;

    /** Allocates the ring for maxQueuedBlocks stereo blocks of up to maxBlockSamples samples (fewer
        samples, halving down to minBlockSamples, when that much memory cannot be had).
        onConnectionChange is called on the message thread with true once a connection is up and
        with false once one that was up is lost, until closeForRemoval().
    */
    LinkState (int sampleRate, int maxBlockSamples, int portNumber, std::function<void (bool)> onConnectionChange);
    ~LinkState();

    const int port;

    //==============================================================================
    /** Audio thread (one at a time). While the connection is up, writes the first numChannels
        channels of the block (at most two) into the ring as one frame, when fewer than
        maxQueuedBlocks wait and the ring has room; otherwise drops it. A block longer than the
        ring's blocks goes as several frames, in order. Returns true when the sending thread
        should be woken: frames were written and the link does not wait for its socket.
    */
    bool push (const juce::AudioBuffer<float>& block, int numChannels) noexcept;

    /** Any thread: true while a connection is up. One atomic read. */
    bool isConnected() const noexcept { return isUp (getConnectionId()); }

    ConnectionId getConnectionId() const noexcept { return connectionId.load (std::memory_order_acquire); }

    /** Any thread: the frames waiting; exact only while nothing pushes or sends. */
    int getNumQueued() const noexcept { return ring->getNumFrames(); }

    /** Any thread: what is known of the last connection that was lost. */
    ConnectionLosses::Report getLastLoss() const noexcept { return losses.getLastLoss(); }

    //==============================================================================
    /** The sending thread: something to send, and a socket that may take it. */
    bool hasWorkForSender() const noexcept
    {
        return ! stalled.load() && (ring->getNumFrames() > 0 || ! pending.isEmpty());
    }

    enum class Sent
    {
        everything, // all that waited went out (or was dropped, for a connection that has gone)
        stalled     // the socket takes no more: wait for it to be writable (isStalled)
    };

    /** The sending thread: writes what waited when it was called, without blocking. A write that
        fails drops the rest of what it carried (the polling thread notices the loss). Frames
        pushed meanwhile wait for the next call (hasWorkForSender).
    */
    Sent sendWhatWaits() noexcept;

    /** The sending thread: the thread that pushed the first block, once, to schedule beside. */
    bool takeFeederToFollow (QueueThreadScheduling::FeederIdentity& feederToFollow) noexcept;

    /** Any thread: the socket took no more; the polling thread waits for it to be writable. */
    bool isStalled() const noexcept { return stalled.load(); }

    /** The polling thread: the socket is writable again. */
    void endStall() noexcept { stalled.store (false); }

    //==============================================================================
    /** The polling thread: a connected socket becomes this link's connection (or is closed, when
        the link is being removed).
    */
    void install (int connectedHandle);

    /** The polling thread: the connection's socket, to wait on. */
    int getHandle() const noexcept { return handle; }

    /** The polling thread: reads everything that waits. False once the connection is lost: the
        peer closed it or broke the framing, or the socket failed.
    */
    bool readIncoming();

    /** The polling thread: closes the connection after a loss and reports it. */
    void loseConnection();

    /** The thread that removes the link: no callback runs from now on, and the peer sees the
        connection end. The socket itself is closed by the last holder of this state.
    */
    void closeForRemoval();

    //==============================================================================
    /** Where the link is in connecting; the polling thread's, under the engine's lock (the message
        thread allows the next attempt after a loss).
    */
    struct Connecting
    {
        enum class Phase
        {
            waiting,    // for readyAtMs and nextAttemptMs, then for its turn at the port (PortAttempts)
            attempting, // a connect is in progress on attemptHandle
            up,
            lost // until the message thread has handled the loss
        };

        Phase phase = Phase::waiting;
        double readyAtMs = 0.0;     // not before this: the back-off after a loss
        double nextAttemptMs = 0.0; // not before this: the pause after a failed attempt
        int attemptHandle = SocketCalls::noHandle;
        int addressIndex = 0;
        double attemptDeadlineMs = 0.0;
    };

    Connecting connecting;
    bool removed = false; // under the engine's lock

private:
    void pushPiece (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples,
                    ConnectionId id) noexcept;
    void dropPending() noexcept;
    void postConnectionState (bool isUp);

    const int sampleRate;
    int maxSamples;
    std::unique_ptr<FrameRing> ring;

    // The socket: written to by the sending thread and installed, closed and shut down by the
    // others, always under the lock. The id is raised after a socket is installed and lowered
    // before it is closed.
    juce::CriticalSection socketLock;
    int handle = SocketCalls::noHandle; // guarded by socketLock
    std::atomic<ConnectionId> connectionId { 0 };
    std::atomic<bool> stalled { false };

    // The sending thread's: frames taken from the ring and not yet all written.
    FrameRing::Ready pending;
    size_t pendingSent = 0;
    ConnectionId pendingFor = 0;
    bool feederFollowed = false;

    // Who feeds the link, told by its first block: written before the flag is raised.
    std::atomic<bool> feederKnown { false };
    QueueThreadScheduling::FeederIdentity feeder {};

    // The polling thread's.
    IncomingFrames incoming;
    ConnectionLosses losses;

    std::shared_ptr<CallbackGate> gate { std::make_shared<CallbackGate>() };
    std::function<void (bool)> connectionChanged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkState)
};
