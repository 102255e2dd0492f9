#include "FloatWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
    uint32_t readU32 (const unsigned char* p)   { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
    uint16_t readU16 (const unsigned char* p)   { return (uint16_t) (p[0] | (p[1] << 8)); }
}

namespace fs = std::filesystem;

/** Reads a 32-bit float WAV (plain or extensible) as the host must write it; fails the test on anything else. */
std::optional<Audio> readFloatWav (const fs::path& path)
{
    std::ifstream file (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
    {
        ADD_FAILURE() << path << " is not a RIFF WAVE file";
        return std::nullopt;
    }

    Audio audio;
    int format = 0, bits = 0;
    std::optional<std::pair<size_t, size_t>> data;

    for (size_t offset = 12; offset + 8 <= bytes.size();)
    {
        const auto* chunk = bytes.data() + offset;
        const auto size = (size_t) readU32 (chunk + 4);
        const auto* body = chunk + 8;

        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            format = readU16 (body);
            audio.numChannels = readU16 (body + 2);
            audio.sampleRate = readU32 (body + 4);
            bits = readU16 (body + 14);

            if (format == 0xFFFE && size >= 40)
                format = readU16 (body + 24);      // the sub-format GUID starts with the format code
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = std::make_pair (offset + 8, std::min (size, bytes.size() - offset - 8));
        }

        offset += 8 + size + (size & 1);
    }

    if (format != 3 || bits != 32 || ! data.has_value() || audio.numChannels <= 0)
    {
        ADD_FAILURE() << path << " is not a 32-bit float WAV with data (format " << format << ", " << bits << " bits)";
        return std::nullopt;
    }

    const auto numFrames = data->second / (4 * (size_t) audio.numChannels);
    audio.channels.assign ((size_t) audio.numChannels, std::vector<float> (numFrames));

    for (size_t frame = 0; frame < numFrames; ++frame)
    {
        for (int channel = 0; channel < audio.numChannels; ++channel)
        {
            const auto bitsOfSample = readU32 (bytes.data() + data->first + 4 * (frame * (size_t) audio.numChannels + (size_t) channel));
            std::memcpy (&audio.channels[(size_t) channel][frame], &bitsOfSample, 4);
        }
    }

    return audio;
}

/** Writes a WAV file of its own: 32-bit float, or 16-bit integer samples (given as float / 32768). */
void writeWav (const fs::path& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate, bool asInt16)
{
    const auto numChannels = (uint32_t) channels.size();
    const auto numFrames = (uint32_t) channels.front().size();
    const auto bytesPerSample = asInt16 ? 2u : 4u;
    const auto dataSize = numFrames * numChannels * bytesPerSample;

    std::vector<unsigned char> bytes;
    const auto put16 = [&] (uint32_t v) { bytes.push_back ((unsigned char) v); bytes.push_back ((unsigned char) (v >> 8)); };
    const auto put32 = [&] (uint32_t v) { put16 (v & 0xFFFF); put16 (v >> 16); };
    const auto putTag = [&] (const char* tag) { bytes.insert (bytes.end(), tag, tag + 4); };

    putTag ("RIFF"); put32 (36 + dataSize); putTag ("WAVE");
    putTag ("fmt "); put32 (16); put16 (asInt16 ? 1 : 3); put16 (numChannels); put32 (sampleRate);
    put32 (sampleRate * numChannels * bytesPerSample); put16 (numChannels * bytesPerSample); put16 (bytesPerSample * 8);
    putTag ("data"); put32 (dataSize);

    for (uint32_t frame = 0; frame < numFrames; ++frame)
    {
        for (const auto& channel : channels)
        {
            if (asInt16)
            {
                put16 ((uint32_t) (uint16_t) (int16_t) std::lround (channel[frame] * 32768.0f));
            }
            else
            {
                uint32_t bits;
                std::memcpy (&bits, &channel[frame], 4);
                put32 (bits);
            }
        }
    }

    std::ofstream (path, std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Empty when every sample of the channel has the expected bits, else where the first one differs. */
std::string firstMismatch (const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return "length " + std::to_string (actual.size()) + " instead of " + std::to_string (expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        if (! sameBits (actual[i], expected[i]))
            return "sample " + std::to_string (i) + " is " + std::to_string (actual[i]) + " instead of " + std::to_string (expected[i]);

    return {};
}

