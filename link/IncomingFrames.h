#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Follows the framing of the bytes the desktop application sends, in whatever pieces they arrive,
    so that the reader can tell a clean end of the stream from one in the middle of a frame, and a
    stream that broke its framing from one that did not.

    Nothing the desktop application sends is used, so frame bodies are skipped as they arrive, kept
    nowhere and passed to nobody: a peer can claim any size and send any amount without making the
    host allocate or queue anything.

    Used by the connection's reader thread only.
*/
class IncomingFrames
{
public:
    static constexpr size_t headerBytes = 8;

    explicit IncomingFrames (juce::uint32 expectedMagic);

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

    const juce::uint32 magic;

    juce::uint8 header[headerBytes] {};
    size_t headerBytesSeen = 0;
    size_t bytesLeftInFrame = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IncomingFrames)
};
