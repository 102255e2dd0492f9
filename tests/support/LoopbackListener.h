#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

//==============================================================================
/**
    A TCP listener on 127.0.0.1 at a port the OS picks, standing in for the desktop application in
    tests. It accepts connections one after another on its own thread and, depending on its
    behaviour, reads and records the frames, stops reading, or sends the peer bytes of its choice.
*/
class LoopbackListener
{
public:
    enum class Behaviour
    {
        recordFrames,   // reads and records every frame
        stall,          // accepts, then never reads
        stallThenRead,  // accepts, reads nothing until resumeReading(), then records every frame
        recordFramesSlowly, // records every frame, reading a little at a time with pauses
        sendBytesThenRead,  // sends bytesToSend once after accepting, then records frames
        sendBytesThenClose, // sends bytesToSend once after accepting, then closes
        readThenAnswer      // waits for the first bytes, answers with bytesToSend and closes, as an
                            // HTTP server answers a request it cannot parse
    };

    struct Frame
    {
        juce::uint32 magic = 0;
        std::vector<juce::uint8> message;
    };

    explicit LoopbackListener (Behaviour behaviourToUse = Behaviour::recordFrames,
                               std::vector<juce::uint8> bytesToSendOnAccept = {},
                               int portToUse = 0);

    /** False if the port could not be bound (e.g. a fixed port still in use). */
    bool isListening() const noexcept           { return listenHandle >= 0; }
    ~LoopbackListener();

    int getPort() const noexcept                { return port; }

    int getNumAccepted() const noexcept         { return numAccepted.load(); }
    int getNumOpen() const noexcept             { return numOpen.load(); }
    int getNumClosedByPeer() const noexcept     { return numClosedByPeer.load(); }

    /** Frames received so far on every connection, in arrival order, and per connection. */
    std::vector<Frame> getFrames() const;
    std::vector<Frame> getFramesOfConnection (int connectionIndex) const;
    size_t getNumFrames() const;

    /** Closes every accepted connection from this side. */
    void closeAllConnections();

    /** Bytes that have arrived on the open connections and wait unread (for a stalling listener:
        proof that the peer has started writing). Any thread.
    */
    size_t getUnreadBytes() const;

    /** Bytes of bytesToSend that the listener's connections have handed to the system so far: a
        blocking send of more than the socket buffers hold completes only once the peer has read
        all but what those buffers hold. Any thread.
    */
    size_t getNumBytesSent() const noexcept     { return numBytesSent.load(); }

    /** Lets connections of a stallThenRead listener start reading. Any thread. */
    void resumeReading();

    /** From now on, with recordFrames, closes each connection once it has been open this long (0:
        never), as a desktop application that restarts its session would.
    */
    void closeEachConnectionAfter (int milliseconds)     { sessionMilliseconds = milliseconds; }

    /** When each connection was accepted, in juce::Time::getMillisecondCounterHiRes() terms. */
    std::vector<double> getAcceptTimes() const;

private:
    void acceptLoop();
    void serve (int connectionIndex, int handle);

    const Behaviour behaviour;
    const std::vector<juce::uint8> bytesToSend;

    int listenHandle = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> sessionMilliseconds { 0 };
    std::atomic<int> numAccepted { 0 }, numOpen { 0 }, numClosedByPeer { 0 };
    std::atomic<size_t> numBytesSent { 0 };

    mutable std::mutex lock;
    std::condition_variable readingResumed;
    bool reading = false;
    std::vector<std::pair<int, Frame>> frames;
    std::vector<int> openHandles;
    std::vector<double> acceptTimes;
    std::vector<std::thread> servers;
    std::thread acceptor;
};
