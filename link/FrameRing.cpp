/*
 * Passes variable-length frames from one writer to one reader through a byte ring, with a fifo of
 * lengths and tags beside it. beginFrame hands out room without recording anything, commitFrame
 * publishes it, take empties the fifo and works out the runs to send, and release gives the bytes
 * back. The writer measures its room as bytesWritten less bytesReleased, while bytesTaken marks
 * where the reader's next batch starts.
 */
#include "link/FrameRing.h"

#include <new>

FrameRing::FrameRing (int maxFramesToHold, size_t capacityBytes)
    : maxFrames (juce::jmax (1, maxFramesToHold)),
      capacity (juce::jmax ((size_t) 1, capacityBytes)),
      frameLengths ((size_t) maxFrames + 1),
      frameTags ((size_t) maxFrames + 1),
      lengths (maxFrames + 1) // an AbstractFifo of N places holds N - 1 items
{
    storage.malloc (capacity);

    if (storage == nullptr)
        throw std::bad_alloc();
}

SplitSpan FrameRing::beginFrame (size_t frameBytes) noexcept
{
    // The acquire pairs with the store in release(), so bytes counted as free here are no longer
    // being read.
    const auto bytesInUse = bytesWritten - bytesReleased.load (std::memory_order_acquire);

    if (lengths.getFreeSpace() < 1 || frameBytes == 0 || capacity - bytesInUse < frameBytes)
        return {};

    const auto position = bytesWritten % capacity;
    // With a capacity of 100 and 250 bytes written, a frame of 60 starts at 50: 50 bytes fit
    // before the end and 10 go to the start.
    const auto firstSize = juce::jmin (frameBytes, capacity - position);

    return { storage + position, firstSize, firstSize < frameBytes ? storage.get() : nullptr, frameBytes - firstSize };
}

void FrameRing::commitFrame (size_t frameBytes, juce::uint32 tag) noexcept
{
    bytesWritten += frameBytes;

    // The length goes last: once the reader sees it, the frame's bytes are there.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    lengths.prepareToWrite (1, start1, size1, start2, size2);
    jassert (size1 == 1);
    frameLengths[(size_t) start1] = (juce::uint32) frameBytes;
    frameTags[(size_t) start1] = tag;
    lengths.finishedWrite (1);
}

FrameRing::Ready FrameRing::take (juce::uint32 tagToSend) noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    lengths.prepareToRead (lengths.getNumReady(), start1, size1, start2, size2);

    // The frames before those to send, then those to send; any after them are only released.
    size_t bytesBefore = 0, bytesToSend = 0, numBytes = 0;

    const auto count = [&] (int index) {
        const auto length = frameLengths[(size_t) index];

        // Waiting tags 1, 1, 2 with lengths 10, 20, 30 and tagToSend 2 give bytesBefore 30,
        // bytesToSend 30 and numBytes 60.
        if (frameTags[(size_t) index] == tagToSend)
            bytesToSend += length;
        else if (bytesToSend == 0)
            bytesBefore += length;

        numBytes += length;
    };

    for (auto i = 0; i < size1; ++i)
        count (start1 + i);

    for (auto i = 0; i < size2; ++i)
        count (start2 + i);

    Ready ready;
    ready.numFrames = size1 + size2;
    ready.numBytesTaken = numBytes;
    // Only after the lengths and tags are read, since the writer may reuse their places from here
    // on.
    lengths.finishedRead (ready.numFrames);

    const auto position = (bytesTaken + bytesBefore) % capacity;
    ready.first = storage + position;
    ready.firstSize = juce::jmin (bytesToSend, capacity - position);
    ready.second = ready.firstSize < bytesToSend ? storage.get() : nullptr;
    ready.secondSize = bytesToSend - ready.firstSize;

    bytesTaken += numBytes;
    return ready;
}

void FrameRing::release (const Ready& frames) noexcept
{
    bytesReleased.store (bytesReleased.load (std::memory_order_relaxed) + frames.numBytesTaken,
                         std::memory_order_release);
}
