#include "link/FrameRing.h"

#include <new>

FrameRing::FrameRing (int maxFramesToHold, size_t capacityBytes)
    : maxFrames (juce::jmax (1, maxFramesToHold)),
      capacity (juce::jmax ((size_t) 1, capacityBytes)),
      frameLengths ((size_t) maxFrames + 1),
      lengths (maxFrames + 1)     // an AbstractFifo of N places holds N - 1 items
{
    storage.malloc (capacity);

    if (storage == nullptr)
        throw std::bad_alloc();
}

SplitSpan FrameRing::beginFrame (size_t frameBytes) noexcept
{
    const auto bytesInUse = bytesWritten - bytesReleased.load (std::memory_order_acquire);

    if (lengths.getFreeSpace() < 1 || frameBytes == 0 || capacity - bytesInUse < frameBytes)
        return {};

    const auto position = bytesWritten % capacity;
    const auto firstSize = juce::jmin (frameBytes, capacity - position);

    return { storage + position, firstSize,
             firstSize < frameBytes ? storage.get() : nullptr, frameBytes - firstSize };
}

void FrameRing::commitFrame (size_t frameBytes) noexcept
{
    bytesWritten += frameBytes;

    // The length goes last: once the reader sees it, the frame's bytes are there.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    lengths.prepareToWrite (1, start1, size1, start2, size2);
    jassert (size1 == 1);
    frameLengths[(size_t) start1] = (juce::uint32) frameBytes;
    lengths.finishedWrite (1);
}

FrameRing::Ready FrameRing::take() noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    lengths.prepareToRead (lengths.getNumReady(), start1, size1, start2, size2);

    size_t numBytes = 0;

    for (auto i = 0; i < size1; ++i)
        numBytes += frameLengths[(size_t) (start1 + i)];

    for (auto i = 0; i < size2; ++i)
        numBytes += frameLengths[(size_t) (start2 + i)];

    Ready ready;
    ready.numFrames = size1 + size2;
    lengths.finishedRead (ready.numFrames);

    const auto position = bytesTaken % capacity;
    ready.first = storage + position;
    ready.firstSize = juce::jmin (numBytes, capacity - position);
    ready.second = ready.firstSize < numBytes ? storage.get() : nullptr;
    ready.secondSize = numBytes - ready.firstSize;

    bytesTaken += numBytes;
    return ready;
}

void FrameRing::release (const Ready& frames) noexcept
{
    bytesReleased.store (bytesReleased.load (std::memory_order_relaxed) + frames.getNumBytes(), std::memory_order_release);
}
