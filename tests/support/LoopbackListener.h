#pragma once

// Test support without JUCE: the stand-in for the desktop application in every test and benchmark.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

//==============================================================================
/**
    A TCP listener on 127.0.0.1 (port 0 lets the OS choose) standing in for the desktop
    application. One thread of its own accepts any number of connections and serves them all with
    epoll, so that hundreds of links cost one thread, not hundreds; its Behaviour says what it does
    with each: reads the frames (magic number 0xF2B49E2C, little-endian size, then the audio message)
    and keeps or only counts them, throws away whatever arrives, stops reading, or sends the peer
    bytes of its choice. A stream whose framing breaks is closed from this side and counted as
    broken.

    Destroying it closes the listener and every accepted connection at once, as an application that
    is killed would.
*/
class LoopbackListener
{
public:
    enum class Behaviour
    {
        recordFrames,       // reads and keeps every frame (getFrames)
        countFrames,        // reads and counts every frame, keeping none: for long runs and many links
        discard,            // reads whatever arrives and throws it away
        stall,              // accepts, then never reads
        stallThenRead,      // accepts, reads nothing until resumeReading(), then records every frame
        recordFramesSlowly, // records every frame, reading a little at a time with pauses
        sendBytesThenRead,  // sends bytesToSend once after accepting, then records frames
        sendBytesThenClose, // sends bytesToSend once after accepting, then closes
        readThenAnswer      // waits for the first bytes, answers with bytesToSend and closes, as an
                            // HTTP server answers a request it cannot parse
    };

    struct Frame
    {
        std::uint32_t magic = 0;
        std::vector<std::uint8_t> message;
    };

    /** Called on the listener's thread for each whole frame, with the audio message that follows
        the 8-byte frame header, before the frame is counted: a thread that has seen the count
        reach n (getNumFrames or waitForFrames) also sees what the callback did for those n frames.
    */
    using FrameCallback = std::function<void (int connectionIndex, const std::uint8_t* message, size_t size)>;

    static constexpr std::uint32_t frameMagic = 0xF2B49E2Cu;

    /** The largest frame it accepts; a bigger claimed size breaks the stream. */
    static constexpr size_t maxFrameBytes = 64u << 20;

    explicit LoopbackListener (Behaviour behaviourToUse = Behaviour::recordFrames,
                               std::vector<std::uint8_t> bytesToSendOnAccept = {}, int portToUse = 0);
    LoopbackListener (Behaviour behaviourToUse, int portToUse, FrameCallback onFrame);
    ~LoopbackListener();

    /** False if the port could not be bound (e.g. a fixed port still in use); the port is 0 then. */
    bool isListening() const noexcept { return listenHandle >= 0; }
    int getPort() const noexcept { return port; }

    int getNumAccepted() const noexcept { return numAccepted.load(); }
    int getNumOpen() const noexcept { return numOpen.load(); }
    int getNumClosedByPeer() const noexcept { return numClosedByPeer.load(); }
    int getNumBrokenStreams() const noexcept { return numBroken.load(); }

    /** Whole frames received so far on every connection. */
    size_t getNumFrames() const noexcept { return numFrames.load(); }

    /** Blocks until at least `count` frames have arrived or the time-out passes; returns whether
        they did. Any thread but the listener's.
    */
    bool waitForFrames (size_t count, int timeoutMs) const;

    /** The frames a recording listener has kept, on every connection in arrival order, and those
        of one connection (numbered from 0 in the order they were accepted).
    */
    std::vector<Frame> getFrames() const;
    std::vector<Frame> getFramesOfConnection (int connectionIndex) const;

    /** Closes every accepted connection from this side; the listener stays. Any thread. */
    void closeAllConnections();

    /** Bytes that have arrived on the accepted connections and wait unread (for a stalling
        listener: proof that the peer has started writing). Any thread.
    */
    size_t getUnreadBytes() const;

    /** Bytes of bytesToSend that the listener's connections have handed to the system so far: a
        blocking send of more than the socket buffers hold completes only once the peer has read
        all but what those buffers hold. Any thread.
    */
    size_t getNumBytesSent() const noexcept { return numBytesSent.load(); }

    /** Lets connections of a stallThenRead listener start reading. Any thread. */
    void resumeReading();

    /** From now on each connection that reads closes once it has been open this long (0: never),
        as a desktop application that restarts its session would.
    */
    void closeEachConnectionAfter (int milliseconds) { sessionMilliseconds = milliseconds; }

    /** Runs the listener's thread at SCHED_FIFO with this priority, as an application that takes
        its audio in real time would; returns false if that is not permitted.
    */
    bool setRealtimePriority (int priority);

    /** CPU time the listener's thread has used so far, in seconds. */
    double getThreadCpuSeconds() const;

    LoopbackListener (const LoopbackListener&) = delete;
    LoopbackListener& operator= (const LoopbackListener&) = delete;

private:
    struct Connection;

    void start (int portToUse);
    void run();
    void acceptAll();
    void serve (Connection&);
    void startReading (Connection&);
    bool readFrames (Connection&);
    bool readAndDiscard (Connection&);
    void answer (Connection&);
    void sendBytes (Connection&);
    void endConnection (Connection&, bool byPeer);
    void endExpiredSessions();
    int millisecondsToNextSessionEnd() const;
    void wake();

    const Behaviour behaviour;
    const std::vector<std::uint8_t> bytesToSend;
    const FrameCallback frameCallback;

    int listenHandle = -1, epollHandle = -1, wakeHandle = -1;
    int port = 0;

    std::atomic<bool> stopping { false };
    std::atomic<int> sessionMilliseconds { 0 };
    std::atomic<int> numAccepted { 0 }, numOpen { 0 }, numClosedByPeer { 0 }, numBroken { 0 };
    std::atomic<size_t> numFrames { 0 }, numBytesSent { 0 };

    // The descriptor a blocking send is under way on, which the destructor shuts down to end it.
    std::atomic<int> sendingHandle { -1 };

    // Guards the connections' descriptors and ends, reading, and the kept frames. Descriptors are
    // closed only by the listener's thread, or once it has ended.
    mutable std::mutex lock;
    bool reading = false;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::pair<int, Frame>> frames;

    // Owned by the listener's thread: the connections it watches, by descriptor, and what it reads into.
    std::unordered_map<int, Connection*> watched;
    std::vector<std::uint8_t> chunk;

    // Waiters for frames: the listener notifies only while somebody waits.
    mutable std::mutex waitLock;
    mutable std::condition_variable framesArrived;
    mutable std::atomic<int> numWaiters { 0 };

    std::atomic<clockid_t> threadClock { 0 };
    std::atomic<bool> hasThreadClock { false };

    std::thread thread;
};
