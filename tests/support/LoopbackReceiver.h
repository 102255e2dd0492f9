#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <thread>
#include <unordered_map>

//==============================================================================
/**
    A receiver for benchmarks and endurance runs: a TCP listener on 127.0.0.1 (port 0 lets the OS
    choose) that accepts any number of links and serves them all from one thread with epoll, so
    that hundreds of links cost one receiving thread, not hundreds.

    In read mode it reads every connection as fast as the bytes come, checks the framing (magic
    number 0xF2B49E2C, little-endian size) and counts whole frames; a stream whose framing breaks is
    closed and counted as broken. In stall mode it accepts and never reads, so the peer's writes
    back up until its socket buffers are full.

    Destroying it closes the listener and every accepted connection at once, as a receiver that is
    killed would.
*/
class LoopbackReceiver
{
public:
    enum class Mode { read, stall };

    /** Called on the receiver's thread for each whole frame, with the audio message that follows
        the 8-byte frame header, before the frame is counted: a thread that has seen the count
        reach n (getNumFrames or waitForFrames) also sees what the callback did for those n frames.
    */
    using FrameCallback = std::function<void (int connectionIndex, const juce::uint8* message, size_t size)>;

    /** The largest frame it accepts; a bigger claimed size breaks the stream. */
    static constexpr size_t maxFrameBytes = 64u << 20;

    explicit LoopbackReceiver (Mode modeToUse = Mode::read, int portToUse = 0, FrameCallback onFrame = {});
    ~LoopbackReceiver();

    /** False if the port could not be bound. */
    bool isListening() const noexcept                   { return listenHandle >= 0; }
    int getPort() const noexcept                        { return port; }

    juce::int64 getNumFrames() const noexcept           { return numFrames.load(); }
    int getNumAccepted() const noexcept                 { return numAccepted.load(); }
    int getNumOpen() const noexcept                     { return numOpen.load(); }
    int getNumBrokenStreams() const noexcept            { return numBroken.load(); }

    /** Blocks until at least `count` frames have arrived or the time-out passes; returns whether
        they did. Any thread but the receiver's.
    */
    bool waitForFrames (juce::int64 count, int timeoutMs) const;

    /** Closes every accepted connection from this side and returns once they are closed; the
        listener stays. Any thread but the receiver's.
    */
    void closeAllConnections();

    /** Runs the receiver's thread at SCHED_FIFO with this priority, as an application that takes
        its audio in real time would; returns false if that is not permitted.
    */
    bool setRealtimePriority (int priority);

    /** CPU time the receiver's thread has used so far, in seconds. */
    double getThreadCpuSeconds() const;

private:
    struct Connection;

    void run();
    void acceptAll();
    bool readFrom (Connection&);
    void closeEverything();
    void wake();

    const Mode mode;
    const FrameCallback frameCallback;

    int listenHandle = -1, epollHandle = -1, wakeHandle = -1;
    int port = 0;

    std::atomic<bool> stopping { false };
    std::atomic<juce::int64> numFrames { 0 };
    std::atomic<int> numAccepted { 0 }, numOpen { 0 }, numBroken { 0 };

    // Waiters for frames: the receiver notifies only while somebody waits.
    mutable std::mutex waitLock;
    mutable std::condition_variable framesArrived;
    mutable std::atomic<int> numWaiters { 0 };

    // closeAllConnections() asks the receiver's thread to close them, which owns the descriptors.
    std::mutex commandLock;
    std::condition_variable commandDone;
    juce::int64 closeRequests = 0, closesDone = 0;

    // Owned and touched by the receiver's thread only, keyed by descriptor.
    std::unordered_map<int, std::unique_ptr<Connection>> connections;

    std::atomic<clockid_t> threadClock { 0 };
    std::atomic<bool> hasThreadClock { false };

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (LoopbackReceiver)
};
