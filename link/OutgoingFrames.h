#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Frames waiting to leave together in one write, so that blocks that piled up cost one system call
    rather than one each.

    Each frame is the magic number and the message's size (both little-endian, 8 bytes), then the
    message. append() writes the header and returns where the message goes; the caller fills exactly
    that many bytes before the next call. The storage grows (throwing std::bad_alloc when it cannot)
    only when a frame does not fit it, and is kept between batches unless a huge block made it grow
    past maxKeptBytes.

    The batch decides when it should leave: before a message that would take it past its size, and
    as soon as it has reached that size. Used by one thread (the link's queue thread).
*/
class OutgoingFrames
{
public:
    static constexpr size_t headerBytes = 8;

    /** Frames of ordinary blocks (up to 8192 stereo samples, 64 kB) keep their storage between batches. */
    static constexpr size_t maxKeptBytes = 256 * 1024;

    OutgoingFrames (juce::uint32 frameMagic, size_t batchBytes);

    /** True when frames wait and a message of messageSize bytes would take the batch past its size:
        send the batch before appending it.
    */
    bool needsSendingBefore (size_t messageSize) const noexcept;

    /** Appends a frame header for a message of messageSize bytes; returns where the message goes. */
    void* append (size_t messageSize);

    /** True once the batch has reached its size: send it now. */
    bool isFull() const noexcept                { return numBytes >= batchSize; }

    bool isEmpty() const noexcept               { return numBytes == 0; }

    /** The frames appended since the last clear(), headers included. */
    const void* getData() const noexcept        { return storage.get(); }
    size_t getNumBytes() const noexcept         { return numBytes; }

    /** Empties the batch, freeing storage that grew past maxKeptBytes. */
    void clear() noexcept;

private:
    void reserve (size_t bytesNeeded);

    const juce::uint32 magic;
    const size_t batchSize;

    juce::HeapBlock<char> storage;
    size_t capacity = 0, numBytes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutgoingFrames)
};
