#include "link/OutgoingFrames.h"

#include <cstring>
#include <new>

namespace
{
    // The desktop application reads a little-endian magic number and size in front of each message.
    void writeFrameHeader (void* dest, juce::uint32 magic, size_t messageSize) noexcept
    {
        const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (magic),
                                         juce::ByteOrder::swapIfBigEndian ((juce::uint32) messageSize) };
        static_assert (sizeof (header) == OutgoingFrames::headerBytes, "a frame header is 8 bytes");
        std::memcpy (dest, header, sizeof (header));
    }
}

OutgoingFrames::OutgoingFrames (juce::uint32 frameMagic, size_t batchBytes)
    : magic (frameMagic), batchSize (batchBytes)
{
}

bool OutgoingFrames::needsSendingBefore (size_t messageSize) const noexcept
{
    return numBytes > 0 && numBytes + messageSize > batchSize;
}

void* OutgoingFrames::append (size_t messageSize)
{
    const auto needed = numBytes + headerBytes + messageSize;
    reserve (needed);

    auto* frame = storage.get() + numBytes;
    writeFrameHeader (frame, magic, messageSize);
    numBytes = needed;
    return frame + headerBytes;
}

void OutgoingFrames::reserve (size_t bytesNeeded)
{
    if (bytesNeeded <= capacity)
        return;

    // Grows by at least half again, so a run of frames that outgrow it reallocates rarely.
    const auto newCapacity = juce::jmax (bytesNeeded, capacity + capacity / 2);
    juce::HeapBlock<char> bigger (newCapacity);

    if (bigger == nullptr)
        throw std::bad_alloc();

    if (numBytes > 0)
        std::memcpy (bigger.get(), storage.get(), numBytes);

    storage.swapWith (bigger);
    capacity = newCapacity;
}

void OutgoingFrames::clear() noexcept
{
    numBytes = 0;

    // A host that once sent a huge block (an offline render) should not leave every link holding
    // storage that size for the rest of the session.
    if (capacity > maxKeptBytes)
    {
        storage.free();
        capacity = 0;
    }
}
