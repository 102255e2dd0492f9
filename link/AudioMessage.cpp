#include "link/AudioMessage.h"

namespace
{
    void writeLittleEndian16 (juce::uint16 value, juce::uint8* dest) noexcept
    {
        dest[0] = (juce::uint8) (value & 0xff);
        dest[1] = (juce::uint8) (value >> 8);
    }
}

namespace AudioMessage
{
    size_t getSize (int numChannels, int numSamples) noexcept
    {
        const auto sentChannels = (size_t) juce::jlimit (0, maxChannels, numChannels);
        return (size_t) headerBytes + sizeof (float) * sentChannels * (size_t) juce::jmax (0, numSamples);
    }

    void encodeInto (const juce::AudioBuffer<float>& buffer, int sampleRate, void* dest) noexcept
    {
        const auto numChannels = juce::jlimit (0, maxChannels, buffer.getNumChannels());
        const auto numSamples = buffer.getNumSamples();
        auto* bytes = static_cast<juce::uint8*> (dest);

        // Both 16-bit fields wrap: the receiver learns the true length from the frame's size.
        bytes[0] = messageType;
        bytes[1] = (juce::uint8) numChannels;
        writeLittleEndian16 ((juce::uint16) (numSamples & 0xffff), bytes + 2);
        writeLittleEndian16 ((juce::uint16) (sampleRate & 0xffff), bytes + 4);
        std::memset (bytes + 6, 0, (size_t) headerBytes - 6);

        auto* samples = bytes + headerBytes;
        const auto channelBytes = sizeof (float) * (size_t) numSamples;

        // The receiver reads little-endian floats, which is the machine's own order on every
        // platform a DAW runs on; the copy is a plain memcpy there.
        static_assert (sizeof (float) == 4, "samples travel as 32-bit floats");
        jassert (! juce::ByteOrder::isBigEndian());

        for (auto channel = 0; channel < numChannels && numSamples > 0; ++channel)
        {
            std::memcpy (samples, buffer.getReadPointer (channel), channelBytes);
            samples += channelBytes;
        }
    }
}
