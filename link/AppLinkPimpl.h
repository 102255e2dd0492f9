#pragma once

#include "link/AppLink.h"
#include "link/LinkConnection.h"
#include "link/ThreadWithQueue.h"
#include "link/WorkerThread.h"

//==============================================================================
/**
    What stands behind an AppLink: the queue thread that encodes and sends the pushed blocks, and the
    connection to the desktop application with the worker that (re)connects it.

    Connection callbacks and the worker's lifetime belong to the message thread; processItem runs on
    the queue thread.
*/
class AppLink::Pimpl  : public ThreadWithQueue<juce::AudioBuffer<float>>,
                        public LinkConnection
{
public:
    static constexpr const char* threadName = "Tambrello link";
    static constexpr int maxQueuedBlocks = 100;
    static constexpr int disconnectTimeoutMs = 500;
    static constexpr int queueStopTimeoutMs = 500;

    /** Starts connecting at once; the owner starts the queue thread afterwards. */
    Pimpl (int sampleRate, int portNumber);

    /** The owner must have stopped the queue thread first. */
    ~Pimpl() override;

    //==============================================================================
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock&) override;

protected:
    /** Sends the block while connected; otherwise it is dropped. */
    void processItem (juce::AudioBuffer<float>* buffer) override;

private:
    const int sampleRate;
    const int port;
    std::unique_ptr<WorkerThread> connectWorker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pimpl)
};
