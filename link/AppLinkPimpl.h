#pragma once

#include "link/AppLink.h"
#include "link/AudioBlockPool.h"
#include "link/LinkConnection.h"
#include "link/OutgoingFrames.h"
#include "link/QueueThreadScheduling.h"
#include "link/ReconnectBackOff.h"
#include "link/ThreadWithQueue.h"
#include "link/WorkerThread.h"

//==============================================================================
/**
    What stands behind an AppLink: the storage of the block copies, the queue thread that encodes
    and sends them, and the connection to the desktop application with the worker that
    (re)connects it.

    processItem runs on the queue thread. The connection callbacks run on JUCE's message thread,
    which inside a Linux VST3 host is not always the thread that builds and destroys the link (until
    an editor attaches to the host's run loop, JUCE services its messages on a thread of its own), so
    the worker is guarded by a lock of its own.
*/
class AppLink::Pimpl  : public ThreadWithQueue<juce::AudioBuffer<float>>,
                        public LinkConnection
{
public:
    static constexpr const char* threadName = "Tambrello link";
    static constexpr int maxQueuedBlocks = 100;
    static constexpr int disconnectTimeoutMs = 500;

    /** The queue thread's stop time-out when the link is destroyed. */
    static constexpr int queueStopTimeoutMs = 300;

    /** Frames gathered while blocks wait leave in one write once they reach this size, or when the
        queue is empty: 16 kB holds 30 stereo blocks of 64 samples.
    */
    static constexpr size_t sendBatchBytes = 16384;

    /** Every block copy that can be alive at once: the ones waiting, the one the queue thread
        holds and the one the audio thread fills.
    */
    static constexpr int numBlockCopies = maxQueuedBlocks + 2;

    /** Allocates the storage for the copies and starts connecting at once; the owner starts the
        queue thread afterwards.
    */
    Pimpl (int sampleRate, int maxBlockSamples, int portNumber);

    /** Stops the queue thread (within queueStopTimeoutMs), then closes the connection and stops
        its worker.
    */
    ~Pimpl() override;

    //==============================================================================
    /** See AppLink::push. Audio thread. */
    void pushCopyOf (const juce::AudioBuffer<float>& block, int numChannels);

    /** See AppLink::getNumLossesHandled. Any thread. */
    int getNumLossesHandled() const noexcept    { return lossesHandled.load(); }

    //==============================================================================
    void connectionMade() override;
    void connectionLost() override;

protected:
    /** Sends the block while connected, otherwise drops it; then hands its storage back. */
    void processItem (juce::AudioBuffer<float>* block) override;

    /** Sends the frames gathered since the last send. */
    void queueDrained() override;

private:
    void noteFeeder() noexcept;
    void followFeeder() noexcept;
    void pushPiece (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples);
    void sendOrGather (const juce::AudioBuffer<float>& block);
    void startNewWorker (int millisecondsBeforeFirstAttempt);

    const int sampleRate;
    const int port;

    // The copies' storage: taken on the audio thread, handed back on the queue thread.
    AudioBlockPool pool;

    // The frames gathered by the queue thread since its last write.
    OutgoingFrames batch { frameMagic, sendBatchBytes };

    // Who feeds the queue, told by the first push (see QueueThreadScheduling): the identity is
    // written before the flag is raised and read after it is seen.
    std::atomic<bool> feederKnown { false };
    QueueThreadScheduling::FeederIdentity feeder = 0;
    bool followsFeeder = false;     // queue thread only

    juce::CriticalSection workerLock;
    std::unique_ptr<WorkerThread> connectWorker; // guarded by workerLock
    bool shuttingDown = false;                   // guarded by workerLock
    ReconnectBackOff backOff;                    // guarded by workerLock
    std::atomic<int> lossesHandled { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pimpl)
};
