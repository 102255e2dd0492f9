/*
 * Reads the socket in a loop on its own thread until a read reports that the connection is over.
 * The position within the current frame is kept in `incoming` between reads, so a frame may span
 * many chunks. start() resets that position without a lock, so the previous run must have ended
 * first.
 */
#include "link/LinkReader.h"

#include "link/ThreadStopping.h"

LinkReader::LinkReader (LinkSocket& socketToRead, ConnectionLosses& lossesToRecord, juce::uint32 frameMagic,
                        std::function<void()> onLoss)
    : juce::Thread ("Tambrello read"), // within the 15 characters Linux allows for a thread name
      socket (socketToRead),
      losses (lossesToRecord),
      incoming (frameMagic),
      lossCallback (std::move (onLoss))
{}

void LinkReader::start()
{
    incoming.reset();
    startThread();
}

void LinkReader::stop (int timeoutMs)
{
    // Raised before the shutdown, so that when the shutdown ends the read, run() sees a requested
    // stop and does not report a loss.
    signalThreadShouldExit();
    socket.shutDown();
    ThreadStopping::stopWithoutKilling (*this, timeoutMs);
}

void LinkReader::run()
{
    while (! threadShouldExit())
    {
        if (! readIncomingBytes())
        {
            if (! threadShouldExit())
                lossCallback();

            return;
        }
    }
}

bool LinkReader::readIncomingBytes()
{
    juce::uint8 chunk[4096];
    size_t received = 0;

    switch (socket.receive (chunk, sizeof (chunk), received))
    {
        // Not a loss: run() checks for a stop request, then reads again.
        case LinkSocket::Received::nothingYet: return true;

        case LinkSocket::Received::failed: return false;

        case LinkSocket::Received::endOfStream:
            // A close in the middle of a frame breaks the framing as much as a wrong magic number.
            if (! incoming.isAtFrameBoundary())
                losses.framingBroken();

            return false;

        case LinkSocket::Received::bytes: break;
    }

    if (incoming.consume (chunk, received))
        return true;

    losses.framingBroken();
    return false;
}
