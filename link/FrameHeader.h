#pragma once

#include "link/SplitSpan.h"

//==============================================================================
/**
    The 8 bytes in front of every message on the wire, in both directions: the magic number and the
    size of the message that follows (not counting these 8), both little-endian.
*/
namespace FrameHeader
{
    constexpr size_t numBytes = 8;

    /** The magic number the desktop application checks in front of every frame. */
    constexpr juce::uint32 magic = 0xF2B49E2Cu;

    /** Writes a header for a message of messageSize bytes. */
    inline void write (SplitSpan& dest, size_t messageSize) noexcept
    {
        const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (magic),
                                         juce::ByteOrder::swapIfBigEndian ((juce::uint32) messageSize) };
        static_assert (sizeof (header) == numBytes, "a frame header is 8 bytes");
        dest.write (header, sizeof (header));
    }
}
