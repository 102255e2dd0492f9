#include "link/AppLinkPimpl.h"

#include "link/AudioMessage.h"
#include "link/ThreadStopping.h"

#include <new>

namespace
{
    // Resolved through the system resolver, so both the IPv6 and the IPv4 loopback are tried.
    const char* const loopbackHostName = "localhost";
}

AppLink::Pimpl::Pimpl (int rate, int portNumber)
    : ThreadWithQueue (threadName, maxQueuedBlocks, true),
      sampleRate (rate),
      port (portNumber)
{
    // Connect attempts start before the queue thread runs.
    startNewWorker (0);
}

AppLink::Pimpl::~Pimpl()
{
    // A worker in the middle of an attempt must not install a connection behind the disconnect,
    // and a loss reported meanwhile must not start a new one.
    {
        const juce::ScopedLock sl (workerLock);
        shuttingDown = true;

        if (connectWorker != nullptr)
            connectWorker->signalThreadShouldExit();
    }

    // Disconnecting first discards every callback already queued, so no new worker starts.
    disconnect (disconnectTimeoutMs, Notify::yes);
    ThreadStopping::stopWithoutKilling (*this, queueStopTimeoutMs);

    const juce::ScopedLock sl (workerLock);
    connectWorker.reset();
}

//==============================================================================
void AppLink::Pimpl::connectionMade()
{
    // The worker has returned from its last attempt, or is about to.
    const juce::ScopedLock sl (workerLock);
    connectWorker.reset();
}

void AppLink::Pimpl::connectionLost()
{
    // A connection that whatever holds the port refused at once counts as a failed attempt, so
    // that a program other than the desktop application is not hammered with connections; the
    // application going away reconnects at once (see ReconnectBackOff).
    int pause = 0;

    {
        const juce::ScopedLock sl (workerLock);
        pause = backOff.pauseAfterLoss (getLastLoss());
    }

    startNewWorker (pause);
}

void AppLink::Pimpl::startNewWorker (int millisecondsBeforeFirstAttempt)
{
    const juce::ScopedLock sl (workerLock);

    if (shuttingDown)
        return;

    // The old worker (if any) is stopped before the new one starts, so at most one tries at a time.
    connectWorker.reset();
    connectWorker = std::make_unique<WorkerThread> (*this, loopbackHostName, port, millisecondsBeforeFirstAttempt);
    connectWorker->startThread();
}

void AppLink::Pimpl::messageReceived (const juce::MemoryBlock&)
{
    // Nothing the desktop application sends is used.
}

//==============================================================================
void AppLink::Pimpl::processItem (juce::AudioBuffer<float>* buffer)
{
    // Audio that arrives while the link is down is dropped, not kept for later.
    if (! isConnected())
        return;

    try
    {
        // Frames gathered here leave together when the queue runs empty (queueDrained), so a block
        // that finds the queue empty still leaves at once, and blocks that piled up cost one write.
        // A failed or short write is not retried: a lost connection is noticed by the reader.
        const auto messageSize = AudioMessage::getSize (buffer->getNumChannels(), buffer->getNumSamples());

        if (getNumAppendedBytes() > 0 && getNumAppendedBytes() + messageSize > sendBatchBytes)
            sendAppendedFrames();

        AudioMessage::encodeInto (*buffer, sampleRate, appendFrame (messageSize));

        if (getNumAppendedBytes() >= sendBatchBytes)
            sendAppendedFrames();
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory: this block is lost, the queue thread carries on and the queue frees it.
    }
}

void AppLink::Pimpl::queueDrained()
{
    sendAppendedFrames();
}
