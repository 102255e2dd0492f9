#pragma once

#include "WireFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace receiver
{

/** One audio block as it came off the wire. Its samples belong to the FrameReader and are only
    valid during the callback that receives the frame.
*/
struct AudioFrame
{
    int numChannels = 0;
    uint32_t numSamples = 0;        // per channel, derived from the message size (the header field wraps at 65536)
    uint16_t numSamplesField = 0;   // as sent: numSamples modulo 65536
    uint16_t sampleRateField = 0;   // as sent: the rate modulo 65536
    const float* samples = nullptr; // numChannels * numSamples floats, all of channel 0, then channel 1

    const float* getChannel (int channel) const noexcept { return samples + (size_t) channel * numSamples; }
};

//==============================================================================
/**
    A strict, incremental reader for the framed audio messages of one TCP stream.

    Bytes may arrive in pieces of any size; each complete, valid frame is handed to the callback,
    in stream order. Each header field is checked as soon as its last byte is in, and the size
    field is bounded before anything is allocated for the frame.

    The first violation ends the stream for good: a byte stream whose framing is lost cannot be
    resynchronised, so the reader records what was wrong and ignores everything fed after it.

    Not thread-safe: one reader per connection, used by whichever thread reads that connection.
*/
class FrameReader
{
public:
    using FrameCallback = std::function<void (const AudioFrame&)>;

    /** Consumes numBytes, calling onFrame for every frame they complete.
        Returns false if the stream has broken the framing, now or earlier (see getError()).
    */
    bool feed (const void* data, size_t numBytes, const FrameCallback& onFrame);

    bool hasFailed() const noexcept { return ! error.empty(); }

    /** What broke the framing, e.g. "bad magic 0x12345678 (expected 0xF2B49E2C)"; empty if nothing did. */
    const std::string& getError() const noexcept { return error; }

    /** The number of complete frames delivered so far. */
    uint64_t getNumFrames() const noexcept { return numFrames; }

    /** Stream offset at which the current (or failed) frame started. */
    uint64_t getFrameStart() const noexcept { return frameStart; }

    /** True while part of a frame has been read but not all of it. */
    bool isInsideFrame() const noexcept { return frameBytesRead > 0; }
    size_t getFrameBytesRead() const noexcept { return frameBytesRead; }

    /** Full length of the current frame, its header included, or 0 while its size field is not in yet. */
    size_t getFrameBytesExpected() const noexcept;

private:
    //==============================================================================
    std::string checkHeader() const;
    void startPayload();
    void finishFrame (const FrameCallback& onFrame);

    unsigned char header[wire::fullHeaderSize] {};
    size_t headerBytes = 0;

    bool readingPayload = false;
    int numChannels = 0;
    uint32_t numSamples = 0;
    size_t payloadSize = 0, payloadBytes = 0;
    std::vector<float> samples;

    size_t frameBytesRead = 0;
    uint64_t frameStart = 0, numFrames = 0;
    std::string error;
};

} // namespace receiver
