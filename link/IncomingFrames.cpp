/*
 * Checks each frame header's magic number and skips the body by counting down its announced size,
 * keeping its place between calls to consume.
 */
#include "link/IncomingFrames.h"

IncomingFrames::IncomingFrames (juce::uint32 expectedMagic) : magic (expectedMagic) {}

void IncomingFrames::reset() noexcept
{
    headerBytesSeen = 0;
    bytesLeftInFrame = 0;
}

bool IncomingFrames::consume (const juce::uint8* bytes, size_t numBytes) noexcept
{
    while (numBytes > 0)
    {
        // A frame of size zero leaves this at 0, so the byte after its header starts the next
        // header.
        if (bytesLeftInFrame == 0)
        {
            if (! consumeHeaderByte (*bytes))
                return false;

            ++bytes;
            --numBytes;
            continue;
        }

        // A body may span calls: with 100 bytes left and 30 arriving, 70 remain for the next call.
        const auto skipped = juce::jmin (bytesLeftInFrame, numBytes);
        bytes += skipped;
        numBytes -= skipped;
        bytesLeftInFrame -= skipped;
    }

    return true;
}

bool IncomingFrames::consumeHeaderByte (juce::uint8 byte) noexcept
{
    header[headerBytesSeen++] = byte;

    if (headerBytesSeen < headerBytes)
        return true;

    headerBytesSeen = 0;

    // The magic number and the size are little-endian on the wire.
    if (juce::ByteOrder::littleEndianInt (header) != magic)
        return false;

    bytesLeftInFrame = juce::ByteOrder::littleEndianInt (header + 4);
    return true;
}
