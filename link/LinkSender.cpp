#include "link/LinkSender.h"

#include "link/AudioMessage.h"
#include "link/FrameHeader.h"
#include "link/ThreadStopping.h"

#include <new>

namespace
{
    size_t frameBytesFor (int numChannels, int numSamples) noexcept
    {
        return FrameHeader::numBytes + AudioMessage::getSize (numChannels, numSamples);
    }

    /** Room for the most blocks that may wait and as many more being sent (the queue thread takes
        all that wait at once), each of up to maxSamples stereo samples, so that maxFrames can
        always wait; fewer samples when that much memory cannot be had.
    */
    std::unique_ptr<FrameRing> makeRing (int maxFrames, int& maxSamples, int minSamples)
    {
        for (;;)
        {
            try
            {
                const auto capacity = (size_t) (2 * maxFrames) * frameBytesFor (AudioMessage::maxChannels, maxSamples);
                return std::make_unique<FrameRing> (maxFrames, capacity);
            }
            catch (const std::bad_alloc&)
            {
                if (maxSamples <= minSamples)
                    throw;

                maxSamples = juce::jmax (minSamples, maxSamples / 2);
            }
        }
    }
}

LinkSender::LinkSender (LinkConnection& connectionToSendTo, int rate, int maxBlockSamples)
    : juce::Thread (threadName),
      connection (connectionToSendTo),
      sampleRate (rate),
      maxSamples (juce::jmax (minBlockSamples, maxBlockSamples)),
      ring (makeRing (maxQueuedBlocks, maxSamples, minBlockSamples))
{
    // A request to stop must wake the thread from its sleep, which is not the framework's wait.
    addListener (this);
}

LinkSender::~LinkSender()
{
    stop();
    removeListener (this);
}

void LinkSender::start()
{
    // Real-time where the process may, above normal otherwise; lowered below the thread that feeds
    // it once that has pushed its first block.
    QueueThreadScheduling::start (*this);
}

void LinkSender::stop() { ThreadStopping::stopWithoutKilling (*this, stopTimeoutMs); }

void LinkSender::exitSignalSent() { wakeUp.wakeIfAsleep(); }

//==============================================================================
void LinkSender::push (const juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    // Audio produced while nobody listens is dropped: here, before it costs anything. The frames
    // are tagged with the connection they are for, and go to no other.
    const auto connectionId = connection.getConnectionId();

    if (! LinkConnection::isUp (connectionId))
        return;

    noteFeeder();

    const auto sentChannels =
        juce::jlimit (0, AudioMessage::maxChannels, juce::jmin (numChannels, block.getNumChannels()));
    const auto numSamples = block.getNumSamples();
    auto start = 0;

    // A block within the announced size is one frame; a longer one (a host that broke its promise)
    // is cut into frames the ring was made for, so the stream stays whole. A block of no samples
    // is still one (empty) frame.
    do
    {
        const auto length = juce::jmin (maxSamples, numSamples - start);
        pushPiece (block, sentChannels, start, length, connectionId);
        start += length;
    }
    while (start < numSamples);

    wakeUp.wakeIfAsleep();
}

void LinkSender::pushPiece (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples,
                            LinkConnection::ConnectionId connectionId) noexcept
{
    const auto frameBytes = frameBytesFor (numChannels, numSamples);
    auto room = ring->beginFrame (frameBytes);

    // Full: the newest block is the one dropped, so what waits stays in order.
    if (room.getSize() == 0)
        return;

    FrameHeader::write (room, AudioMessage::getSize (numChannels, numSamples));
    AudioMessage::write (block, numChannels, startSample, numSamples, sampleRate, room);
    jassert (room.getNumWritten() == frameBytes);

    ring->commitFrame (frameBytes, connectionId);
}

void LinkSender::noteFeeder() noexcept
{
    // Once per link, on its first block, without a system call.
    if (! feederKnown.load (std::memory_order_relaxed))
    {
        feeder = QueueThreadScheduling::identifyFeeder();
        feederKnown.store (true, std::memory_order_release);
    }
}

//==============================================================================
void LinkSender::run()
{
    while (! threadShouldExit())
    {
        waitForFrames();
        sendOrDrop();
    }
}

/** Sleeps unless frames are waiting or a stop was asked for. A frame committed before the sleep is
    announced is seen in the ring; one committed after it sees the announcement and wakes the
    thread. While the thread sends, pushes find it awake and cost no system call.
*/
void LinkSender::waitForFrames()
{
    wakeUp.announceSleep();

    if (ring->getNumFrames() == 0 && ! threadShouldExit())
        wakeUp.sleep();

    wakeUp.endSleep();
}

void LinkSender::sendOrDrop()
{
    // Frames written for a connection that has gone down are dropped, not sent to the next one,
    // which would get audio from before it came up. A failed or short write is not retried: the
    // rest of what it carried goes too, so the next connection starts with a whole frame, and the
    // reader notices the loss.
    const auto connectionId = connection.getConnectionId();
    const auto frames = ring->take (connectionId);

    if (frames.isEmpty())
        return;

    followFeeder();

    if (LinkConnection::isUp (connectionId))
        connection.send (connectionId, frames.first, frames.firstSize, frames.second, frames.secondSize);

    ring->release (frames);
}

void LinkSender::followFeeder() noexcept
{
    // Before the first frame is sent: from then on the queue thread never outranks its feeder.
    if (! followsFeeder && feederKnown.load (std::memory_order_acquire))
    {
        QueueThreadScheduling::followFeeder (feeder);
        followsFeeder = true;
    }
}
