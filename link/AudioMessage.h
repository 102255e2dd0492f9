#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    Builds the audio message that carries one block to the desktop application (the connection puts
    the frame header in front of it).

    Layout, all little-endian: message type 0xB0 (1 byte), channel count capped at 2 (1 byte),
    samples per channel modulo 65536 (2 bytes), sampling rate modulo 65536 (2 bytes), 8 reserved zero
    bytes, then channel 0's samples followed by channel 1's, as 32-bit floats, unchanged.
*/
namespace AudioMessage
{
    constexpr juce::uint8 messageType = 0xB0;
    constexpr int headerBytes = 14;
    constexpr int maxChannels = 2;

    /** The message's length for a buffer of this shape. */
    size_t getSize (int numChannels, int numSamples) noexcept;

    /** Writes the message for the buffer's first two channels to dest, which has room for
        getSize() bytes of this buffer's shape. Allocates nothing.
    */
    void encodeInto (const juce::AudioBuffer<float>& buffer, int sampleRate, void* dest) noexcept;
}
