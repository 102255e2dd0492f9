// The bytes any program that connects to the receiver stand-in sends it, cut into the pieces a
// socket may return, through its frame reader and on into the WAV files it writes
// (receiver::Connection, as the receiver drives it for each connection).
//
// The same stream must read the same however it is cut: the same frames with the same samples, and
// the same framing error at the same place. And what reaches the disk must be what those frames
// carried: every WAV file a valid one whose sizes match its length, and together their data the
// frames' samples, interleaved, in order.
//
// Input: the stream's bytes from the front and each read's size from the back (FuzzedDataProvider),
// so a seed that is a stream of frames stays one.

#include "Connection.h"
#include "FrameReader.h"
#include "SampleRates.h"
#include "WavWriter.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    std::string outputFolder;

    [[noreturn]] void fault (const char* what)
    {
        std::fprintf (stderr, "ReceiverFuzzer: %s\n", what);
        std::abort();
    }

    void check (bool condition, const char* what)
    {
        if (! condition)
            fault (what);
    }

    using Bytes = std::vector<unsigned char>;

    /** A frame as delivered, its samples kept as bytes so that NaNs compare bit for bit. */
    struct Frame
    {
        int numChannels;
        uint32_t numSamples;
        uint16_t numSamplesField, sampleRateField;
        Bytes samples;

        bool operator== (const Frame& other) const
        {
            return numChannels == other.numChannels && numSamples == other.numSamples
                   && numSamplesField == other.numSamplesField && sampleRateField == other.sampleRateField
                   && samples == other.samples;
        }
    };

    struct Reading
    {
        std::vector<Frame> frames;
        std::string error;
    };

    Reading readInPieces (const std::vector<Bytes>& reads)
    {
        Reading reading;
        receiver::FrameReader reader;

        const auto keep = [&reading] (const receiver::AudioFrame& frame) {
            const auto* first = reinterpret_cast<const unsigned char*> (frame.samples);
            const auto numBytes = (size_t) frame.numChannels * frame.numSamples * sizeof (float);
            reading.frames.push_back ({ frame.numChannels, frame.numSamples, frame.numSamplesField,
                                        frame.sampleRateField, Bytes (first, first + numBytes) });
        };

        for (const auto& read : reads)
            if (! reader.feed (read.data(), read.size(), keep))
                break;

        reading.error = reader.getError();
        return reading;
    }

    uint32_t littleEndianAt (const Bytes& bytes, size_t offset)
    {
        return (uint32_t) bytes[offset] | (uint32_t) bytes[offset + 1] << 8 | (uint32_t) bytes[offset + 2] << 16
               | (uint32_t) bytes[offset + 3] << 24;
    }

    /** The data the receiver must have written: each saved frame's samples, interleaved. */
    Bytes savedAudio (const std::vector<Frame>& frames)
    {
        Bytes audio;

        for (const auto& frame : frames)
        {
            if (frame.numChannels == 0 || frame.numSamples == 0
                || receiver::resolveSampleRate (frame.sampleRateField) == 0)
                continue;

            for (uint32_t i = 0; i < frame.numSamples; ++i)
                for (int channel = 0; channel < frame.numChannels; ++channel)
                {
                    const auto* sample =
                        frame.samples.data() + ((size_t) channel * frame.numSamples + i) * sizeof (float);
                    audio.insert (audio.end(), sample, sample + sizeof (float));
                }
        }

        return audio;
    }

    /** Reads back the files a connection wrote, in the order it made them, checking each one's
        header against its length; returns their data, one after the other.
    */
    Bytes writtenAudio (int id)
    {
        Bytes audio;

        for (int part = 1;; ++part)
        {
            const auto path = outputFolder + "/connection-" + std::to_string (id)
                              + (part == 1 ? std::string() : "-part" + std::to_string (part)) + ".wav";
            std::ifstream file (path, std::ios::binary);

            if (! file)
                return audio;

            const Bytes bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
            constexpr auto headerSize = receiver::WavWriter::headerSize;

            check (bytes.size() >= headerSize, "a WAV file shorter than its header");
            check (std::memcmp (bytes.data(), "RIFF", 4) == 0 && std::memcmp (bytes.data() + 8, "WAVE", 4) == 0,
                   "a WAV file without its RIFF header");
            check (littleEndianAt (bytes, 4) == bytes.size() - 8, "a WAV file whose RIFF size is not its length");
            check (std::memcmp (bytes.data() + headerSize - 8, "data", 4) == 0, "a WAV file without its data chunk");
            check (littleEndianAt (bytes, headerSize - 4) == bytes.size() - headerSize,
                   "a WAV file whose data size is not its length");

            audio.insert (audio.end(), bytes.begin() + (std::ptrdiff_t) headerSize, bytes.end());
            ::unlink (path.c_str());
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const char* temporary = std::getenv ("TMPDIR");
    std::string pattern = std::string (temporary != nullptr ? temporary : "/tmp") + "/receiver-fuzzer-XXXXXX";
    check (::mkdtemp (pattern.data()) != nullptr, "no temporary folder for the WAV files");
    outputFolder = pattern;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    FuzzedDataProvider provider (data, size);
    std::vector<Bytes> reads;
    Bytes stream;

    while (provider.remaining_bytes() > 0)
    {
        const auto readSize = provider.ConsumeIntegralInRange<size_t> (1, 4096);
        reads.push_back (provider.ConsumeBytes<unsigned char> (readSize));
        stream.insert (stream.end(), reads.back().begin(), reads.back().end());
    }

    const auto whole = readInPieces ({ stream });
    const auto cut = readInPieces (reads);
    check (cut.frames == whole.frames, "the frames differ with the stream cut differently");
    check (cut.error == whole.error, "the framing error differs with the stream cut differently");

    {
        receiver::Connection connection (1, outputFolder, [] (const std::string&) {});

        for (const auto& read : reads)
            if (! connection.receive (read.data(), read.size()))
                break;

        connection.close ({}, false);
    }

    check (writtenAudio (1) == savedAudio (whole.frames), "the WAV files do not hold the frames' samples");
    return 0;
}
