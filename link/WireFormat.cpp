/*
 * Builds the outgoing audio message and follows the framing of the incoming stream. getSize gives
 * a message's length and write sends its bytes through a SplitSpan, header first. Incoming bytes
 * run through a small state machine that alternates between collecting a header and skipping the
 * body it announces.
 */
#include "link/WireFormat.h"

namespace
{
    void writeLittleEndian16 (juce::uint16 value, juce::uint8* dest) noexcept
    {
        dest[0] = (juce::uint8) (value & 0xff);
        dest[1] = (juce::uint8) (value >> 8);
    }
}

namespace AudioMessage
{
    size_t getSize (int numChannels, int numSamples) noexcept
    {
        // Two channels of 512 samples give 14 + 4 * 2 * 512 = 4110 bytes; negative counts are
        // treated as zero.
        const auto sentChannels = (size_t) juce::jlimit (0, maxChannels, numChannels);
        return (size_t) headerBytes + sizeof (float) * sentChannels * (size_t) juce::jmax (0, numSamples);
    }

    void write (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples, int sampleRate,
                SplitSpan& dest) noexcept
    {
        // Also limited to the block's own channels: a block with fewer than getSize counted yields
        // a shorter message.
        const auto sentChannels = juce::jlimit (0, juce::jmin (maxChannels, block.getNumChannels()), numChannels);
        numSamples = juce::jmax (0, numSamples);

        // Both 16-bit fields wrap: the receiver learns the true length from the frame's size.
        juce::uint8 header[headerBytes] {};
        header[0] = messageType;
        header[1] = (juce::uint8) sentChannels;
        writeLittleEndian16 ((juce::uint16) (numSamples & 0xffff), header + 2);
        // 96000 Hz goes out as 30464, that is 96000 - 65536.
        writeLittleEndian16 ((juce::uint16) (sampleRate & 0xffff), header + 4);
        dest.write (header, sizeof (header));

        // The receiver reads little-endian floats, which is the machine's own order on every
        // platform a DAW runs on; the copy is a plain memcpy there.
        static_assert (sizeof (float) == 4, "samples travel as 32-bit floats");
        jassert (! juce::ByteOrder::isBigEndian());

        if (numSamples == 0)
            return;

        for (auto channel = 0; channel < sentChannels; ++channel)
            dest.write (block.getReadPointer (channel, startSample), sizeof (float) * (size_t) numSamples);
    }
}

//==============================================================================
void IncomingFrames::reset() noexcept
{
    headerBytesSeen = 0;
    bytesLeftInFrame = 0;
}

bool IncomingFrames::consume (const juce::uint8* bytes, size_t numBytes) noexcept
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

        // A body may span many calls; bytesLeftInFrame carries the remainder over to the next one.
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

    if (headerBytesSeen < FrameHeader::numBytes)
        return true;

    // Cleared before the check, so isAtFrameBoundary holds after a bad header too; only the false
    // result reports it.
    headerBytesSeen = 0;

    // The magic number and the size are little-endian on the wire.
    if (juce::ByteOrder::littleEndianInt (header) != FrameHeader::magic)
        return false;

    // Zero is a valid size: the next byte then starts another header.
    bytesLeftInFrame = juce::ByteOrder::littleEndianInt (header + 4);
    return true;
}
