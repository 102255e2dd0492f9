#include "link/AppLinkPimpl.h"

#include "link/AudioMessage.h"
#include "link/ThreadStopping.h"

#include <new>

namespace
{
    // Resolved through the system resolver, so both the IPv6 and the IPv4 loopback are tried.
    const char* const loopbackHostName = "localhost";
}

AppLink::Pimpl::Pimpl (int rate, int maxBlockSamples, int portNumber)
    : ThreadWithQueue (threadName, maxQueuedBlocks, false),
      sampleRate (rate),
      port (portNumber),
      pool (numBlockCopies, AudioMessage::maxChannels, maxBlockSamples)
{
    // Connect attempts start before the queue thread runs.
    startNewWorker (0);
}

AppLink::Pimpl::~Pimpl()
{
    // First, before anything processItem uses goes. The queue thread gives up a blocked write as
    // soon as it is asked to stop, so it ends within the time-out unless the machine stalls it.
    ThreadStopping::stopWithoutKilling (*this, queueStopTimeoutMs);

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
    ++lossesHandled;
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

//==============================================================================
void AppLink::Pimpl::pushCopyOf (const juce::AudioBuffer<float>& block, int numChannels)
{
    noteFeeder();

    // Only the channels that are sent are copied.
    const auto sentChannels = juce::jlimit (0, pool.getMaxChannels(), juce::jmin (numChannels, block.getNumChannels()));
    const auto numSamples = block.getNumSamples();
    auto start = 0;

    // A block within the announced size is one piece; a longer one is cut into pieces the storage
    // holds. A block of no samples is still one (empty) piece.
    do
    {
        const auto length = juce::jmin (pool.getMaxSamples(), numSamples - start);
        pushPiece (block, sentChannels, start, length);
        start += length;
    }
    while (start < numSamples);
}

void AppLink::Pimpl::noteFeeder() noexcept
{
    // Once per link, on its first block: one system call, which later blocks never repeat.
    if (! feederKnown.load (std::memory_order_relaxed))
    {
        feeder = QueueThreadScheduling::identifyFeeder();
        feederKnown.store (true, std::memory_order_release);
    }
}

void AppLink::Pimpl::followFeeder() noexcept
{
    // Before the first block is sent: from then on the queue thread never outranks its feeder.
    if (! followsFeeder && feederKnown.load (std::memory_order_acquire))
    {
        QueueThreadScheduling::followFeeder (feeder);
        followsFeeder = true;
    }
}

void AppLink::Pimpl::pushPiece (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples)
{
    auto* copy = pool.take (numChannels, numSamples);

    // The storage holds one copy more than can be waiting or sent, so this cannot happen.
    if (copy == nullptr)
    {
        jassertfalse;
        return;
    }

    for (auto channel = 0; channel < numChannels; ++channel)
        copy->copyFrom (channel, 0, block, channel, startSample, numSamples);

    // A full queue drops the newest copy: its storage is kept for the next one.
    if (! push (copy))
        pool.keep (copy);
}

void AppLink::Pimpl::processItem (juce::AudioBuffer<float>* block)
{
    followFeeder();

    // Audio that arrives while the link is down is dropped, not kept for later.
    if (isConnected())
        sendOrGather (*block);

    pool.giveBack (block);
}

void AppLink::Pimpl::sendOrGather (const juce::AudioBuffer<float>& block)
{
    try
    {
        // Frames gathered here leave together when the queue runs empty (queueDrained), so a block
        // that finds the queue empty still leaves at once, and blocks that piled up cost one write.
        // A failed or short write is not retried: a lost connection is noticed by the reader.
        const auto messageSize = AudioMessage::getSize (block.getNumChannels(), block.getNumSamples());

        if (batch.needsSendingBefore (messageSize))
            send (batch);

        AudioMessage::encodeInto (block, sampleRate, batch.append (messageSize));

        if (batch.isFull())
            send (batch);
    }
    catch (const std::bad_alloc&)
    {
        // Out of memory: this block is lost, and the queue thread carries on.
    }
}

void AppLink::Pimpl::queueDrained()
{
    send (batch);
}
