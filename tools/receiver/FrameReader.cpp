/*
 * Cuts a byte stream that arrives in chunks of any size into audio frames and hands each one to a
 * callback. feed() alternates between two states: it collects the fixed-size header, then the
 * payload whose length that header gives. checkHeader() runs after each piece of header, and once
 * it returns an error text the loop consumes nothing more. startPayload() and finishFrame() switch
 * between the states, and both rely on the header having passed every check. The sample buffer is
 * reused, so a frame's samples must be used or copied during the callback.
 */
#include "FrameReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace receiver
{

namespace
{
    // Builds the value from little-endian bytes by shifting, so the host's byte order does not
    // matter: 01 02 00 00 gives 513.
    uint32_t readU32 (const unsigned char* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    uint16_t readU16 (const unsigned char* p) noexcept { return (uint16_t) (p[0] | (p[1] << 8)); }

    bool isBigEndianHost() noexcept
    {
        const uint16_t probe = 1;
        unsigned char firstByte;
        std::memcpy (&firstByte, &probe, 1);
        return firstByte == 0;
    }

    // The digits are a minimum width filled with zeros: hex (5, 2) gives "0x05".
    std::string hex (uint32_t value, int digits)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "0x%0*X", digits, (unsigned) value);
        return text;
    }
}

size_t FrameReader::getFrameBytesExpected() const noexcept
{
    if (headerBytes < wire::frameHeaderSize)
        return 0;

    // The size field does not include the frame header itself, so that is added to get the whole
    // frame.
    return wire::frameHeaderSize + readU32 (header + wire::sizeOffset);
}

bool FrameReader::feed (const void* data, size_t numBytes, const FrameCallback& onFrame)
{
    auto* bytes = static_cast<const unsigned char*> (data);

    while (numBytes > 0 && ! hasFailed())
    {
        size_t taken;

        if (! readingPayload)
        {
            // Takes no more than the header still lacks, so payload bytes in the same chunk are
            // left for the next round of the loop.
            taken = std::min (wire::fullHeaderSize - headerBytes, numBytes);
            std::memcpy (header + headerBytes, bytes, taken);
            headerBytes += taken;
            frameBytesRead += taken;

            error = checkHeader();

            if (! hasFailed() && headerBytes == wire::fullHeaderSize)
            {
                startPayload();

                // A frame without payload is delivered at once; otherwise it would wait until the
                // next frame's first bytes came in.
                if (payloadSize == 0)
                    finishFrame (onFrame);
            }
        }
        else
        {
            taken = std::min (payloadSize - payloadBytes, numBytes);
            // Copies bytes rather than samples, since a chunk may end in the middle of a sample.
            std::memcpy (reinterpret_cast<unsigned char*> (samples.data()) + payloadBytes, bytes, taken);
            payloadBytes += taken;
            frameBytesRead += taken;

            if (payloadBytes == payloadSize)
                finishFrame (onFrame);
        }

        bytes += taken;
        numBytes -= taken;
    }

    return ! hasFailed();
}

std::string FrameReader::checkHeader() const
{
    // Each check runs once all the bytes it needs are in, in the order of the fields, so the
    // same stream gives the same first error however it is split.
    const auto have = headerBytes;

    if (have >= wire::magicOffset + 4)
    {
        const auto magic = readU32 (header + wire::magicOffset);

        if (magic != wire::frameMagic)
            return "bad magic " + hex (magic, 8) + " (expected " + hex (wire::frameMagic, 8) + ")";
    }

    // An empty text means no error so far, not that the header is complete.
    if (have < wire::sizeOffset + 4)
        return {};

    const auto size = readU32 (header + wire::sizeOffset);

    if (size < wire::messageHeaderSize)
        return "message size " + std::to_string (size) + " is shorter than the "
               + std::to_string (wire::messageHeaderSize) + "-byte audio message header";

    // Also bounds the buffer that startPayload() allocates from this field.
    if (size > wire::maxMessageSize)
        return "message size " + std::to_string (size) + " exceeds the limit of "
               + std::to_string (wire::maxMessageSize) + " bytes (2 channels of "
               + std::to_string (wire::maxSamplesPerChannel) + " samples)";

    if (have >= wire::typeOffset + 1 && header[wire::typeOffset] != wire::audioMessageType)
        return "bad message type " + hex (header[wire::typeOffset], 2) + " (expected " + hex (wire::audioMessageType, 2)
               + ")";

    if (have < wire::channelsOffset + 1)
        return {};

    const int channels = header[wire::channelsOffset];

    if (channels > wire::maxChannels)
        return "bad channel count " + std::to_string (channels) + " (at most " + std::to_string (wire::maxChannels)
               + ")";

    // Cannot wrap around, because sizes below the message header were refused above.
    const auto payload = (size_t) size - wire::messageHeaderSize;

    if (channels == 0 && payload != 0)
        return "message without channels has size " + std::to_string (size) + " (expected "
               + std::to_string (wire::messageHeaderSize) + ")";

    // With 4-byte samples and 2 channels the payload must be a multiple of 8, so 20 bytes are
    // refused.
    if (channels > 0 && payload % (wire::bytesPerSample * (size_t) channels) != 0)
        return "message size " + std::to_string (size) + " does not hold whole samples for " + std::to_string (channels)
               + " channel(s)";

    // Without channels the size cannot tell the block length, so the numSamples field stands unchecked.
    if (have >= wire::numSamplesOffset + 2 && channels > 0)
    {
        const auto samplesPerChannel = payload / (wire::bytesPerSample * (size_t) channels);
        const auto field = readU16 (header + wire::numSamplesOffset);

        // The field has 16 bits and is compared with the count modulo 65536: a block of 70000
        // samples has to carry 4464. The size, not this field, decides the real length.
        if (samplesPerChannel % 65536 != field)
            return "numSamples field " + std::to_string (field) + " does not match the "
                   + std::to_string (samplesPerChannel) + " samples per channel that the size implies";
    }

    // Looks only at the reserved bytes received so far; the reported index counts from the start
    // of the message, after the frame header.
    for (auto i = wire::reservedOffset; i < std::min (have, wire::reservedOffset + wire::reservedSize); ++i)
        if (header[i] != 0)
            return "reserved byte " + std::to_string (i - wire::frameHeaderSize) + " of the message is "
                   + hex (header[i], 2) + " (must be zero)";

    return {};
}

void FrameReader::startPayload()
{
    numChannels = header[wire::channelsOffset];
    payloadSize = (size_t) readU32 (header + wire::sizeOffset) - wire::messageHeaderSize;
    // The division is exact, as checkHeader() has refused payloads that do not hold whole samples
    // for each channel.
    numSamples = numChannels > 0 ? (uint32_t) (payloadSize / (wire::bytesPerSample * (size_t) numChannels)) : 0;
    payloadBytes = 0;
    samples.resize (payloadSize / wire::bytesPerSample);
    readingPayload = true;
}

void FrameReader::finishFrame (const FrameCallback& onFrame)
{
    static const bool needsSwap = isBigEndianHost();

    if (needsSwap)
    {
        for (auto& sample : samples)
        {
            unsigned char b[4];
            std::memcpy (b, &sample, 4);
            // The bytes are still in wire order here, so readU32() yields the bits in the host's
            // order.
            const auto bits = readU32 (b);
            std::memcpy (&sample, &bits, 4);
        }
    }

    AudioFrame frame;
    frame.numChannels = numChannels;
    frame.numSamples = numSamples;
    frame.numSamplesField = readU16 (header + wire::numSamplesOffset);
    frame.sampleRateField = readU16 (header + wire::sampleRateOffset);
    frame.samples = samples.data();

    // The state moves on to the next frame before the callback runs, so the counters already
    // include this frame. The header fields are copied out first, and frameStart now gives the
    // stream position of the next frame's first byte.
    ++numFrames;
    frameStart += frameBytesRead;
    frameBytesRead = 0;
    headerBytes = 0;
    readingPayload = false;

    if (onFrame)
        onFrame (frame);
}

} // namespace receiver
