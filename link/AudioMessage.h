#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "link/SplitSpan.h"

//==============================================================================
/**
    The audio message that carries one block to the desktop application, behind its frame header.

    Layout, all little-endian: message type 0xB0 (1 byte), channel count capped at 2 (1 byte),
    samples per channel modulo 65536 (2 bytes), sampling rate modulo 65536 (2 bytes), 8 reserved zero
    bytes, then channel 0's samples followed by channel 1's, as 32-bit floats, unchanged.
*/
namespace AudioMessage
{
    constexpr juce::uint8 messageType = 0xB0;
    constexpr int headerBytes = 14;
    constexpr int maxChannels = 2;

    /** The message's length for a block of this shape (channels beyond the second are not sent). */
    size_t getSize (int numChannels, int numSamples) noexcept;

    /** Writes the message for the first numChannels channels (at most two) of the samples
        startSample .. startSample + numSamples - 1 of the block; dest has room for getSize() bytes
        of that shape. Allocates nothing.
    */
    void write (const juce::AudioBuffer<float>& block, int numChannels, int startSample, int numSamples, int sampleRate,
                SplitSpan& dest) noexcept;
}
