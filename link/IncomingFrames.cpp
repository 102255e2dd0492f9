#include "link/IncomingFrames.h"

IncomingFrames::IncomingFrames (juce::uint32 expectedMagic, FrameCallback onSmallFrame)
    : magic (expectedMagic), frameCallback (std::move (onSmallFrame))
{
}

void IncomingFrames::reset() noexcept
{
    headerBytes = 0;
    frameSize = 0;
    bytesLeftInFrame = 0;
}

bool IncomingFrames::consume (const juce::uint8* bytes, size_t numBytes)
{
    while (numBytes > 0)
    {
        if (bytesLeftInFrame == 0)
        {
            if (! consumeHeaderByte (*bytes))
                return false;

            ++bytes;
            --numBytes;
            continue;
        }

        const auto take = juce::jmin (bytesLeftInFrame, numBytes);

        if (frameSize <= maxKeptBytes)
            std::memcpy (keptFrame + (frameSize - bytesLeftInFrame), bytes, take);

        bytes += take;
        numBytes -= take;
        bytesLeftInFrame -= take;

        if (bytesLeftInFrame == 0 && frameSize <= maxKeptBytes && frameCallback != nullptr)
            frameCallback (keptFrame, frameSize);
    }

    return true;
}

bool IncomingFrames::consumeHeaderByte (juce::uint8 byte)
{
    header[headerBytes++] = byte;

    if (headerBytes < sizeof (header))
        return true;

    headerBytes = 0;

    // The magic number and the size are little-endian on the wire.
    if (juce::ByteOrder::littleEndianInt (header) != magic)
        return false;

    frameSize = juce::ByteOrder::littleEndianInt (header + 4);
    bytesLeftInFrame = frameSize;
    return true;
}
