#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "link/FrameRing.h"
#include "link/LinkConnection.h"
#include "link/QueueThreadScheduling.h"
#include "link/QueueWakeUp.h"

#include <atomic>
#include <memory>

//==============================================================================
/**
    The link's sending side: the audio thread writes each block, already as its frame (header and
    audio message), into a ring allocated when the link is built; the queue thread "Tambrello link"
    sends everything that is ready in one write (two where the ring wraps) and frees the room.

    While the connection is down, push() does nothing but read one atomic flag: audio produced then
    is dropped, and copying it only for the queue thread to drop would cost the audio thread for
    nothing. Each frame is tagged with the connection it was written for: frames still waiting when
    that connection goes down are dropped by the queue thread, never sent on the next one.

    Every connection starts at a frame boundary: only whole frames are ever visible to the queue
    thread, and a write that fails part-way drops the rest of what it was sending.

    Threads: push() on the thread that feeds the link (the host's audio thread, one thread at a
    time); construction, start and stop on the thread that builds the link; getNumQueued() on any
    thread.
*/
class LinkSender : public juce::Thread, private juce::Thread::Listener
{
public:
    static constexpr const char* threadName = "Tambrello link";
    static constexpr int maxQueuedBlocks = 100;
    static constexpr int stopTimeoutMs = 300;

    /** The shortest block the ring is made for when memory for the prepared size cannot be had. */
    static constexpr int minBlockSamples = 64;

    /** Allocates the ring for maxQueuedBlocks stereo blocks of up to maxBlockSamples samples (fewer
        samples, halving down to minBlockSamples, when that much memory cannot be had).
    */
    LinkSender (LinkConnection& connectionToSendTo, int sampleRate, int maxBlockSamples);
    ~LinkSender() override;

    /** Starts the queue thread (see QueueThreadScheduling). */
    void start();

    /** Stops the queue thread within stopTimeoutMs, unless the machine stalls it (see ThreadStopping). */
    void stop();

    //==============================================================================
    /** While the connection is up, writes the first numChannels channels of the block (at most the
        two that are sent) into the ring as one frame, when fewer than maxQueuedBlocks wait and the
        ring has room; otherwise drops it. A block longer than the ring's blocks goes as several
        frames of at most that length, in order. Wakes the queue thread if it sleeps: at most one
        system call, and none while the connection is down or the thread is busy.
    */
    void push (const juce::AudioBuffer<float>& block, int numChannels) noexcept;

    /** The frames waiting; exact only while nothing pushes or sends. */
    int getNumQueued() const noexcept { return ring->getNumFrames(); }

private:
    void run() override;
    void exitSignalSent() override;

    void waitForFrames();
    void sendOrDrop();
    void pushPiece (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples,
                    LinkConnection::ConnectionId connectionId) noexcept;
    void noteFeeder() noexcept;
    void followFeeder() noexcept;

    LinkConnection& connection;
    const int sampleRate;
    int maxSamples;
    std::unique_ptr<FrameRing> ring;
    QueueWakeUp wakeUp;

    // Who feeds the link, told by its first block (see QueueThreadScheduling): the identity is
    // written before the flag is raised and read after it is seen.
    std::atomic<bool> feederKnown { false };
    QueueThreadScheduling::FeederIdentity feeder {};
    bool followsFeeder = false; // queue thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkSender)
};
