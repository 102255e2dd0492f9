#include "link/LinkState.h"

#include "link/WireFormat.h"

#include <new>

namespace
{
    size_t frameBytesFor (int numChannels, int numSamples) noexcept
    {
        return FrameHeader::numBytes + AudioMessage::getSize (numChannels, numSamples);
    }

    /** Room for the most blocks that may wait and as many more being sent (the sending thread
        takes all that wait at once), each of up to maxSamples stereo samples, so that maxFrames
        can always wait; fewer samples when that much memory cannot be had.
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

LinkState::LinkState (int rate, int maxBlockSamples, int portNumber, std::function<void (bool)> onConnectionChange)
    : port (portNumber),
      sampleRate (rate),
      maxSamples (juce::jmax (minBlockSamples, maxBlockSamples)),
      ring (makeRing (maxQueuedBlocks, maxSamples, minBlockSamples)),
      connectionChanged (std::move (onConnectionChange))
{
    gate->setOpen (true);
}

LinkState::~LinkState()
{
    gate->setOpen (false);

    if (handle != SocketCalls::noHandle)
        SocketCalls::close (handle);

    if (connecting.attemptHandle != SocketCalls::noHandle)
        SocketCalls::close (connecting.attemptHandle);
}

//==============================================================================
bool LinkState::push (const juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    // Audio produced while nobody listens is dropped: here, before it costs anything.
    const auto id = getConnectionId();

    if (! isUp (id))
        return false;

    // Once per link, on its first block, without a system call.
    if (! feederKnown.load (std::memory_order_relaxed))
    {
        feeder = QueueThreadScheduling::identifyFeeder();
        feederKnown.store (true, std::memory_order_release);
    }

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
        pushPiece (block, sentChannels, start, length, id);
        start += length;
    }
    while (start < numSamples);

    // A stalled link is looked at again once its socket is writable: no wake-up needed.
    return ! stalled.load();
}

void LinkState::pushPiece (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples,
                           ConnectionId id) noexcept
{
    const auto frameBytes = frameBytesFor (numChannels, numSamples);
    auto room = ring->beginFrame (frameBytes);

    // Full: the newest block is the one dropped, so what waits stays in order.
    if (room.getSize() == 0)
        return;

    FrameHeader::write (room, AudioMessage::getSize (numChannels, numSamples));
    AudioMessage::write (block, numChannels, startSample, numSamples, sampleRate, room);
    jassert (room.getNumWritten() == frameBytes);

    ring->commitFrame (frameBytes, id);
}

//==============================================================================
LinkState::Sent LinkState::sendWhatWaits() noexcept
{
    for (;;)
    {
        if (pending.isEmpty())
        {
            // Frames written for a connection that has gone down are taken and dropped, not sent
            // to the next one.
            pendingFor = getConnectionId();
            pending = ring->take (pendingFor);
            pendingSent = 0;

            if (pending.isEmpty())
                return Sent::everything;
        }

        const juce::ScopedLock sl (socketLock);

        if (handle == SocketCalls::noHandle || ! isUp (pendingFor) || getConnectionId() != pendingFor)
        {
            dropPending();
            continue;
        }

        const auto total = pending.getNumBytesToSend();

        while (pendingSent < total)
        {
            const auto inFirst = pendingSent < pending.firstSize;
            const auto* next =
                inFirst ? pending.first + pendingSent : pending.second + (pendingSent - pending.firstSize);
            const auto left = inFirst ? pending.firstSize - pendingSent : total - pendingSent;

            size_t written = 0;
            const auto outcome = SocketCalls::sendSome (handle, next, left, written);

            if (outcome == SocketCalls::Outcome::wouldBlock)
            {
                stalled.store (true);
                return Sent::stalled;
            }

            if (outcome == SocketCalls::Outcome::failed)
                break;

            pendingSent += written;
        }

        if (pendingSent == total && total > 0)
            losses.frameSent();

        // A failed write is not retried: the rest of what it carried goes too, so the next
        // connection starts with a whole frame. What was pushed meanwhile waits for the next
        // round over the links, so that none of them holds up the others.
        dropPending();
        return Sent::everything;
    }
}

void LinkState::dropPending() noexcept
{
    ring->release (pending);
    pending = {};
    pendingSent = 0;
}

bool LinkState::takeFeederToFollow (QueueThreadScheduling::FeederIdentity& feederToFollow) noexcept
{
    if (feederFollowed || ! feederKnown.load (std::memory_order_acquire))
        return false;

    feederFollowed = true;
    feederToFollow = feeder;
    return true;
}

//==============================================================================
void LinkState::install (int connectedHandle)
{
    {
        const juce::ScopedLock sl (socketLock);
        jassert (handle == SocketCalls::noHandle && ! isConnected());
        handle = connectedHandle;
        losses.connectionUp();
        incoming.reset();
        connectionId.fetch_add (1, std::memory_order_acq_rel);
    }

    postConnectionState (true);
}

bool LinkState::readIncoming()
{
    // Nothing the peer sends is used: it is read through a small buffer only to follow its
    // framing. A fair share per wake-up, so that a flooding peer cannot hold up the others.
    juce::uint8 chunk[4096];

    for (auto round = 0; round < 16; ++round)
    {
        size_t received = 0;

        switch (SocketCalls::receiveSome (handle, chunk, sizeof (chunk), received))
        {
            case SocketCalls::Outcome::wouldBlock: return true;
            case SocketCalls::Outcome::failed:     return false;
            case SocketCalls::Outcome::moved:      break;
        }

        if (received == 0)
        {
            // A close in the middle of a frame breaks the framing as much as a wrong magic number.
            if (! incoming.isAtFrameBoundary())
                losses.framingBroken();

            return false;
        }

        if (! incoming.consume (chunk, received))
        {
            losses.framingBroken();
            return false;
        }
    }

    return true;
}

void LinkState::loseConnection()
{
    {
        const juce::ScopedLock sl (socketLock);
        connectionId.fetch_add (isConnected() ? 1 : 0, std::memory_order_acq_rel);

        if (handle != SocketCalls::noHandle)
            SocketCalls::close (handle);

        handle = SocketCalls::noHandle;
    }

    // The frames still waiting are the sending thread's to drop.
    stalled.store (false);

    if (losses.claimLoss())
        postConnectionState (false);
}

void LinkState::closeForRemoval()
{
    gate->setOpen (false);

    const juce::ScopedLock sl (socketLock);
    connectionId.fetch_add (isConnected() ? 1 : 0, std::memory_order_acq_rel);
    losses.forgetConnection();

    if (handle != SocketCalls::noHandle)
        SocketCalls::shutDown (handle);
}

void LinkState::postConnectionState (bool isUpNow)
{
    gate->post ([this, isUpNow] { connectionChanged (isUpNow); });
}
