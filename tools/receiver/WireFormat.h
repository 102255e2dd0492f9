#pragma once

#include <cstddef>
#include <cstdint>

namespace receiver
{

/** The layout of the frames that the plug-in streams: an 8-byte frame header (magic, size)
    followed by one audio message (a 14-byte header, then planar float32 samples).
    Every multi-byte field is little-endian.
*/
namespace wire
{
    constexpr uint32_t frameMagic = 0xF2B49E2Cu;
    constexpr size_t frameHeaderSize = 8;
    constexpr size_t messageHeaderSize = 14;
    constexpr size_t fullHeaderSize = frameHeaderSize + messageHeaderSize;
    constexpr uint8_t audioMessageType = 0xB0;
    constexpr int maxChannels = 2;
    constexpr size_t bytesPerSample = 4;

    // Offsets inside the frame (frame header included).
    constexpr size_t magicOffset = 0;
    constexpr size_t sizeOffset = 4;
    constexpr size_t typeOffset = 8;
    constexpr size_t channelsOffset = 9;
    constexpr size_t numSamplesOffset = 10;
    constexpr size_t sampleRateOffset = 12;
    constexpr size_t reservedOffset = 14;
    constexpr size_t reservedSize = 8;

    /** The largest block we accept: no host runs blocks anywhere near a million samples, so a bigger
        size field means a broken stream, and refusing it keeps one frame's buffer at about 8 MiB.
    */
    constexpr uint32_t maxSamplesPerChannel = 1u << 20;
    constexpr uint32_t maxMessageSize =
        (uint32_t) (messageHeaderSize + bytesPerSample * maxChannels * maxSamplesPerChannel);
}

} // namespace receiver
