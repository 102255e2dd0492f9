#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The 8 bytes of a frame header as a peer would send them: magic and size, little-endian. */
inline std::vector<juce::uint8> frameHeader (juce::uint32 magic, juce::uint32 size)
{
    std::vector<juce::uint8> bytes (8);

    for (int i = 0; i < 4; ++i)
    {
        bytes[(size_t) i] = (juce::uint8) (magic >> (8 * i));
        bytes[(size_t) i + 4] = (juce::uint8) (size >> (8 * i));
    }

    return bytes;
}
