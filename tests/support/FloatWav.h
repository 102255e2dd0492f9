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

    size_t numSamples() const    { return channels.empty() ? 0 : channels.front().size(); }
};

/** Reads a 32-bit float WAV (plain or extensible); adds a test failure and returns nothing on anything else. */
std::optional<Audio> readFloatWav (const std::filesystem::path& path);

/** Writes a WAV file: 32-bit float, or 16-bit integer samples (given as float / 32768). */
void writeWav (const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, uint32_t sampleRate, bool asInt16);

bool sameBits (float a, float b);

/** Empty when every sample of the channel has the expected bits, else where the first one differs. */
std::string firstMismatch (const std::vector<float>& actual, const std::vector<float>& expected);
