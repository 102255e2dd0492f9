/*
 * Reads and writes WAV files byte by byte and compares samples by their bits. parseWav() walks the
 * chunks and records the fields it meets, with a text for the first problem. readFloatWav() builds
 * on it, accepts only 32-bit float data and splits the interleaved samples into one vector per
 * channel. writeWav() goes the other way, assembling the file in memory before writing it in one
 * go.
 */
#include "FloatWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
    // WAV numbers are little-endian; shifting the bytes together works on any host. The bytes 80
    // BB 00 00 give 0xBB80, which is 48000.
    uint32_t readU32 (const unsigned char* p)
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }
    uint16_t readU16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
}

namespace fs = std::filesystem;

WavFile parseWav (const fs::path& path)
{
    WavFile wav;
    std::ifstream file (path, std::ios::binary);
    wav.raw.assign (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
    const auto& b = wav.raw;

    // Returns a copy of the result, so the caller also gets the raw bytes and the fields read
    // before the problem.
    auto fail = [&wav] (std::string problem) {
        wav.problem = std::move (problem);
        return wav;
    };

    // The minimum of 12 bytes also keeps the size subtraction below from wrapping.
    if (b.size() < 12 || std::memcmp (b.data(), "RIFF", 4) != 0 || std::memcmp (b.data() + 8, "WAVE", 4) != 0)
        return fail ("no RIFF/WAVE header");

    // The RIFF size leaves out the tag and the size field itself: a file of 52 bytes must say 44.
    if (readU32 (b.data() + 4) != b.size() - 8)
        return fail ("RIFF size " + std::to_string (readU32 (b.data() + 4)) + " but the file has "
                     + std::to_string (b.size()) + " bytes");

    bool hasFormat = false, hasData = false;

    for (size_t pos = 12; pos + 8 <= b.size();)
    {
        const std::string id (b.begin() + (long) pos, b.begin() + (long) pos + 4);
        const auto size = readU32 (b.data() + pos + 4);
        const auto* body = b.data() + pos + 8;

        // Checked before the body is touched, so that the reads below stay inside the file.
        if (pos + 8 + size > b.size())
            return fail ("chunk '" + id + "' runs past the end");

        if (id == "fmt " && size >= 16)
        {
            hasFormat = true;
            wav.formatTag = readU16 (body);
            wav.numChannels = readU16 (body + 2);
            wav.sampleRate = readU32 (body + 4);
            wav.byteRate = readU32 (body + 8);
            wav.blockAlign = readU16 (body + 12);
            wav.bitsPerSample = readU16 (body + 14);

            // In the extensible form the tag is only a marker, and the real format code sits
            // further on; 40 bytes are needed for the full sub-format.
            if (wav.formatTag == 0xFFFE && size >= 40)
                wav.subFormatTag = readU16 (body + 24); // the sub-format GUID starts with the format code
        }
        else if (id == "fact" && size >= 4)
        {
            wav.hasFact = true;
            wav.factFrames = readU32 (body);
        }
        else if (id == "data")
        {
            hasData = true;

            // The data is taken as 32-bit words whatever the format says, so samples mean
            // something only once the caller has checked the format, as readFloatWav() does. One
            // to three bytes left over at the end are dropped.
            for (uint32_t i = 0; i + 4 <= size; i += 4)
            {
                const auto bits = readU32 (body + i);
                float value;
                std::memcpy (&value, &bits, 4);
                wav.samples.push_back (value);
            }
        }

        // Chunks are padded to an even length, and the padding is not part of the size: a body of
        // 5 bytes moves pos by 14.
        pos += 8 + size + (size & 1);
    }

    if (! hasFormat || ! hasData)
        return fail ("missing fmt or data chunk");

    wav.valid = true;
    return wav;
}

/** Reads a 32-bit float WAV (plain or extensible) as the host must write it; fails the test on anything else. */
std::optional<Audio> readFloatWav (const fs::path& path)
{
    const auto wav = parseWav (path);

    if (! wav.valid)
    {
        ADD_FAILURE() << path << ": " << wav.problem;
        return std::nullopt;
    }

    const auto format = wav.formatTag == 0xFFFE ? wav.subFormatTag : wav.formatTag;

    // Refusing zero channels here also protects the division below.
    if (format != 3 || wav.bitsPerSample != 32 || wav.numChannels == 0)
    {
        ADD_FAILURE() << path << " is not a 32-bit float WAV with data (format " << format << ", " << wav.bitsPerSample
                      << " bits)";
        return std::nullopt;
    }

    Audio audio;
    audio.numChannels = wav.numChannels;
    audio.sampleRate = wav.sampleRate;

    // The division drops an incomplete last frame.
    const auto numFrames = wav.samples.size() / (size_t) audio.numChannels;
    audio.channels.assign ((size_t) audio.numChannels, std::vector<float> (numFrames));

    // Samples are stored frame by frame: in stereo, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
    for (size_t frame = 0; frame < numFrames; ++frame)
        for (size_t channel = 0; channel < (size_t) audio.numChannels; ++channel)
            audio.channels[channel][frame] = wav.samples[frame * (size_t) audio.numChannels + channel];

    return audio;
}

/** Writes a WAV file of its own: 32-bit float, or 16-bit integer samples (given as float / 32768). */
void writeWav (const fs::path& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate, bool asInt16)
{
    // Needs at least one channel, and the first one sets the length: the others must be no
    // shorter.
    const auto numChannels = (uint32_t) channels.size();
    const auto numFrames = (uint32_t) channels.front().size();
    const auto bytesPerSample = asInt16 ? 2u : 4u;
    const auto dataSize = numFrames * numChannels * bytesPerSample;

    std::vector<unsigned char> bytes;
    const auto put16 = [&] (uint32_t v) {
        bytes.push_back ((unsigned char) v);
        bytes.push_back ((unsigned char) (v >> 8));
    };
    const auto put32 = [&] (uint32_t v) {
        put16 (v & 0xFFFF);
        put16 (v >> 16);
    };
    const auto putTag = [&] (const char* tag) { bytes.insert (bytes.end(), tag, tag + 4); };

    putTag ("RIFF");
    // The 36 bytes are the WAVE tag (4), the whole fmt chunk (8 + 16) and the header of the data
    // chunk (8).
    put32 (36 + dataSize);
    putTag ("WAVE");
    putTag ("fmt ");
    put32 (16);
    // Format code 1 is integer PCM, 3 is IEEE float.
    put16 (asInt16 ? 1 : 3);
    put16 (numChannels);
    put32 (sampleRate);
    // Bytes per second: 48000 Hz in stereo float gives 48000 * 2 * 4 = 384000.
    put32 (sampleRate * numChannels * bytesPerSample);
    put16 (numChannels * bytesPerSample);
    put16 (bytesPerSample * 8);
    putTag ("data");
    put32 (dataSize);

    for (uint32_t frame = 0; frame < numFrames; ++frame)
    {
        for (const auto& channel : channels)
        {
            if (asInt16)
            {
                // The casts keep the two's complement bits: -0.5 becomes -16384 and is stored as
                // 0xC000. Samples must stay below 1.0, as 32768 does not fit into 16 bits.
                put16 ((uint32_t) (uint16_t) (int16_t) std::lround (channel[frame] * 32768.0f));
            }
            else
            {
                uint32_t bits;
                // Copying the bits keeps the sample exact, including negative zero and NaN.
                std::memcpy (&bits, &channel[frame], 4);
                put32 (bits);
            }
        }
    }

    std::ofstream (path, std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());
}

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN matches another with the same bits.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

/** Empty when every sample of the channel has the expected bits, else where the first one differs. */
std::string firstMismatch (const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Equal lengths are settled first, so one index serves both vectors below.
    if (actual.size() != expected.size())
        return "length " + std::to_string (actual.size()) + " instead of " + std::to_string (expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        if (! sameBits (actual[i], expected[i]))
            return "sample " + std::to_string (i) + " is " + std::to_string (actual[i]) + " instead of "
                   + std::to_string (expected[i]);

    return {};
}
