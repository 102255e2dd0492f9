#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <thread>
#include <vector>

//==============================================================================
/**
    The least a sender of the plug-in's frames can do, for comparison: one thread of its own that
    sleeps in an eventfd read, is woken by one eventfd write per block, and sends each waiting
    frame with one send() on a plain blocking TCP socket (TCP_NODELAY) to 127.0.0.1. It keeps the
    link's bound (100 waiting frames, the newest dropped when full) and the same bytes on the wire,
    and has no reconnection, no reader and no locks. Its thread, "Raw sender", runs at SCHED_RR 69
    when the process may use real-time scheduling, as the link's threads do beside a SCHED_FIFO 70
    audio thread.

    Threads: construction and destruction on one thread; push() on one audio thread at a time.
*/
class RawSender
{
public:
    static constexpr int maxWaitingFrames = 100;
    static constexpr int realtimePriority = 69;

    /** Connects to the port at once (a listener on 127.0.0.1 accepts without delay) and starts the thread. */
    RawSender (int port, int sampleRate, int maxBlockSamples);
    ~RawSender();

    bool isConnected() const noexcept { return handle >= 0; }

    /** Writes the first two channels of the block as one frame into the ring, unless 100 wait or it
        is longer than the sender was built for, and wakes the thread with one eventfd write.
        Allocates nothing and takes no lock.
    */
    void push (const juce::AudioBuffer<float>& block) noexcept;

private:
    void run();
    void sendWaitingFrames();

    const int rate;
    const size_t slotBytes;
    int handle = -1, wakeHandle = -1;

    std::vector<juce::uint8> slots;
    std::vector<size_t> frameBytes;
    std::atomic<juce::uint32> numWritten { 0 }, numSent { 0 };
    std::atomic<bool> stopping { false };
    std::thread thread;
};
