#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/**
    Follows the framing of the bytes the desktop application sends, in whatever pieces they arrive,
    without allocating: each frame is skipped through fixed storage, whatever size its header claims.
    Frames of at most maxKeptBytes are kept whole and handed to the frame callback.

    Used by the connection's reader thread only.
*/
class IncomingFrames
{
public:
    static constexpr size_t maxKeptBytes = 1024;

    using FrameCallback = std::function<void (const void* data, size_t size)>;

    IncomingFrames (juce::uint32 expectedMagic, FrameCallback onSmallFrame);

    /** Consumes the next bytes of the stream. Returns false once the framing is broken (a header
        with the wrong magic number); the stream must then be dropped.
    */
    bool consume (const juce::uint8* bytes, size_t numBytes);

    /** True between frames: a stream that ends now ends cleanly. */
    bool isAtFrameBoundary() const noexcept     { return headerBytes == 0 && bytesLeftInFrame == 0; }

    /** Starts afresh, at a frame boundary. */
    void reset() noexcept;

private:
    bool consumeHeaderByte (juce::uint8 byte);

    const juce::uint32 magic;
    FrameCallback frameCallback;

    juce::uint8 header[8] {};
    size_t headerBytes = 0;
    size_t frameSize = 0;
    size_t bytesLeftInFrame = 0;
    juce::uint8 keptFrame[maxKeptBytes] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IncomingFrames)
};
