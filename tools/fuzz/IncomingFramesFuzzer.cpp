// The bytes that whatever program holds the link's port sends back, cut into the pieces a socket
// may return. The link's polling thread follows their framing (IncomingFrames in link/WireFormat)
// without reading outside what it is given, and must say for every stream what a plain reading of
// the whole stream says: where the framing breaks, and whether the stream ends between frames.
//
// Input: the stream and the sizes of the reads it arrives in are both taken from the input, the
// stream's bytes from the front and each read's size from the back (FuzzedDataProvider), so a
// seed that is a stream of frames stays one.

#include "link/WireFormat.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    constexpr juce::uint32 magic = 0xF2B49E2Cu;

    [[noreturn]] void fault (const char* what)
    {
        std::fprintf (stderr, "IncomingFramesFuzzer: %s\n", what);
        std::abort();
    }

    void check (bool condition, const char* what)
    {
        if (! condition)
            fault (what);
    }

    juce::uint32 littleEndianAt (const std::vector<juce::uint8>& bytes, size_t offset)
    {
        return (juce::uint32) bytes[offset] | (juce::uint32) bytes[offset + 1] << 8
               | (juce::uint32) bytes[offset + 2] << 16 | (juce::uint32) bytes[offset + 3] << 24;
    }

    /** What a plain reading of the whole stream says: the offset just past the header whose magic
        number is wrong (0 if none is), and whether the stream ends between frames.
    */
    struct Reading
    {
        size_t breaksAfter = 0;
        bool endsAtBoundary = true;
    };

    Reading readWhole (const std::vector<juce::uint8>& stream)
    {
        Reading reading;
        size_t position = 0;

        while (position < stream.size())
        {
            if (stream.size() - position < FrameHeader::numBytes)
            {
                reading.endsAtBoundary = false;
                break;
            }

            if (littleEndianAt (stream, position) != magic)
            {
                reading.breaksAfter = position + FrameHeader::numBytes;
                break;
            }

            const auto body = (size_t) littleEndianAt (stream, position + 4);
            position += FrameHeader::numBytes;

            if (stream.size() - position < body)
            {
                reading.endsAtBoundary = false;
                break;
            }

            position += body;
        }

        return reading;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    FuzzedDataProvider provider (data, size);
    std::vector<std::vector<juce::uint8>> reads;
    std::vector<juce::uint8> stream;

    while (provider.remaining_bytes() > 0)
    {
        const auto readSize = provider.ConsumeIntegralInRange<size_t> (1, 4096);
        reads.push_back (provider.ConsumeBytes<juce::uint8> (readSize));
        stream.insert (stream.end(), reads.back().begin(), reads.back().end());
    }

    const auto expected = readWhole (stream);

    IncomingFrames frames;
    size_t consumed = 0;

    for (const auto& read : reads)
    {
        // Each read is a block of its own, so AddressSanitizer sees any access outside it.
        const std::vector<juce::uint8> socketBuffer (read);
        const auto holds = frames.consume (socketBuffer.data(), socketBuffer.size());
        consumed += read.size();

        const auto breaksInThisRead = expected.breaksAfter > consumed - read.size() && expected.breaksAfter <= consumed;
        check (holds != breaksInThisRead, "the framing broke in another read than the whole stream's reading says");

        if (! holds)
            return 0;
    }

    check (expected.breaksAfter == 0, "the framing held where the whole stream's reading says it breaks");
    check (frames.isAtFrameBoundary() == expected.endsAtBoundary,
           "the stream's end was placed differently from the whole stream's reading");

    frames.reset();
    check (frames.isAtFrameBoundary(), "reset did not start afresh at a frame boundary");
    return 0;
}
