#pragma once

// Test support without JUCE: a WAV reader and writer of our own, independent of the programs under test.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/** A WAV file's samples, channel by channel. */
struct Audio
{
    int numChannels = 0;
    uint32_t sampleRate = 0;
    std::vector<std::vector<float>> channels;

    size_t numSamples() const { return channels.empty() ? 0 : channels.front().size(); }
};

/** Every field of a WAV file's header as stored, and its data read as 32-bit floats, parsed without
    judging the format: for tests that check the header a writer produced.
*/
struct WavFile
{
    bool valid = false;
    std::string problem; // why it is not a readable RIFF WAVE file
    uint16_t formatTag = 0, numChannels = 0, bitsPerSample = 0, blockAlign = 0;
    uint16_t subFormatTag = 0; // WAVE_FORMAT_EXTENSIBLE only
    uint32_t sampleRate = 0, byteRate = 0, factFrames = 0;
    bool hasFact = false;
    std::vector<float> samples; // interleaved, each 4 data bytes taken as a float
    std::vector<unsigned char> raw;
};

WavFile parseWav (const std::filesystem::path& path);

/** Reads a 32-bit float WAV (plain or extensible); adds a test failure and returns nothing on anything else. */
std::optional<Audio> readFloatWav (const std::filesystem::path& path);

/** Writes a WAV file: 32-bit float, or 16-bit integer samples (given as float / 32768). */
void writeWav (const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate,
               bool asInt16);

bool sameBits (float a, float b);

/** Empty when every sample of the channel has the expected bits, else where the first one differs. */
std::string firstMismatch (const std::vector<float>& actual, const std::vector<float>& expected);
