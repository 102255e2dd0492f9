#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

/*  The bytes on the wire, in both directions: every message travels as a frame, an 8-byte header
    (FrameHeader) and the message. The plug-in sends one kind of message, the audio message that
    carries a block (AudioMessage), written in place into room that may be cut in two where a ring
    wraps (SplitSpan); what the desktop application sends is only followed through its framing
    (IncomingFrames).
*/

//==============================================================================
/**
    Room for a run of bytes that may be cut in two where a ring's storage wraps around: the bytes
    are written front to back, into the first piece and then on into the second.

    The writer never writes past the room it was given; a caller that asks for more (which the
    frame's own size rules out) gets only what fits.
*/
class SplitSpan
{
public:
    SplitSpan() = default;

    SplitSpan (juce::uint8* first, size_t firstSize, juce::uint8* second = nullptr, size_t secondSize = 0) noexcept
        : pieces { first, second }, sizes { firstSize, second != nullptr ? secondSize : 0 }
    {}

    /** The room in both pieces together. */
    size_t getSize() const noexcept { return sizes[0] + sizes[1]; }

    /** How much of it has been written. */
    size_t getNumWritten() const noexcept { return (piece > 0 ? sizes[0] : 0) + (piece > 1 ? sizes[1] : 0) + offset; }

    /** Copies the next numBytes bytes in. */
    void write (const void* data, size_t numBytes) noexcept
    {
        auto* source = static_cast<const juce::uint8*> (data);

        while (numBytes > 0 && piece < 2)
        {
            const auto runBytes = juce::jmin (numBytes, sizes[piece] - offset);

            if (runBytes > 0)
                std::memcpy (pieces[piece] + offset, source, runBytes);

            source += runBytes;
            offset += runBytes;
            numBytes -= runBytes;

            if (offset == sizes[piece])
            {
                ++piece;
                offset = 0;
            }
        }

        jassert (numBytes == 0);
    }

private:
    juce::uint8* pieces[2] {};
    size_t sizes[2] {};
    size_t piece = 0, offset = 0;
};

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

//==============================================================================
/**
    The audio message that carries one block to the desktop application, behind its frame header.

    Layout, all little-endian: message type 0xB0 (1 byte), channel count capped at 2 (1 byte),
    samples per channel modulo 65536 (2 bytes), sampling rate modulo 65536 (2 bytes), 8 reserved zero
    bytes, then channel 0's samples followed by channel 1's, as 32-bit floats, unchanged.
*/
namespace AudioMessage
{
    constexpr juce::uint8 messageType = 0xB0;
    constexpr int headerBytes = 14;
    constexpr int maxChannels = 2;

    /** The message's length for a block of this shape (channels beyond the second are not sent). */
    size_t getSize (int numChannels, int numSamples) noexcept;

    /** Writes the message for the first numChannels channels (at most two) of the samples
        startSample .. startSample + numSamples - 1 of the block; dest has room for getSize() bytes
        of that shape. Allocates nothing.
    */
    void write (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples, int sampleRate,
                SplitSpan& dest) noexcept;
}

//==============================================================================
/**
    Follows the framing of the bytes the desktop application sends, in whatever pieces they arrive,
    so that the reader can tell a clean end of the stream from one in the middle of a frame, and a
    stream that broke its framing from one that did not.

    Nothing the desktop application sends is used, so frame bodies are skipped as they arrive, kept
    nowhere and passed to nobody: a peer can claim any size and send any amount without making the
    host allocate or queue anything.

    Used by the engine's polling thread only.
*/
class IncomingFrames
{
public:
    IncomingFrames() = default;

    /** Consumes the next bytes of the stream. Returns false once the framing is broken (a header
        with the wrong magic number); the stream must then be dropped.
    */
    bool consume (const juce::uint8* bytes, size_t numBytes) noexcept;

    /** True between frames: a stream that ends now ends cleanly. */
    bool isAtFrameBoundary() const noexcept { return headerBytesSeen == 0 && bytesLeftInFrame == 0; }

    /** Starts afresh, at a frame boundary. */
    void reset() noexcept;

private:
    bool consumeHeaderByte (juce::uint8 byte) noexcept;

    juce::uint8 header[FrameHeader::numBytes] {};
    size_t headerBytesSeen = 0;
    size_t bytesLeftInFrame = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IncomingFrames)
};
