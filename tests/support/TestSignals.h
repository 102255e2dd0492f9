#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>
#include <vector>

/** A block whose every sample tells its channel and position, so mix-ups and shifts show. The
    positions count on from firstPosition, so consecutive blocks of a stream can carry consecutive ones.
*/
inline juce::AudioBuffer<float> makeNumberedBlock (int numChannels, int numSamples, int firstPosition = 0)
{
    juce::AudioBuffer<float> block (numChannels, numSamples);

    for (auto c = 0; c < numChannels; ++c)
        for (auto i = 0; i < numSamples; ++i)
            block.setSample (c, i, (float) (c + 1) * 0.1f + (float) ((i + firstPosition) % 997) * 1.0e-4f);

    return block;
}

/** True if the channel holds exactly the floats given, bit for bit. */
inline bool channelEquals (const juce::AudioBuffer<float>& buffer, int channel, const float* expected, int numSamples)
{
    return std::memcmp (buffer.getReadPointer (channel), expected, sizeof (float) * (size_t) numSamples) == 0;
}

inline bool channelIsSilent (const juce::AudioBuffer<float>& buffer, int channel)
{
    for (auto i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample (channel, i) != 0.0f)
            return false;

    return true;
}

/** The samples of one channel of a received audio message (after its 14-byte header). */
inline std::vector<float> channelOfMessage (const std::vector<juce::uint8>& message, int channel, int numSamples)
{
    std::vector<float> samples ((size_t) numSamples);

    if (numSamples > 0)
        std::memcpy (samples.data(), message.data() + 14 + sizeof (float) * (size_t) numSamples * (size_t) channel,
                     sizeof (float) * (size_t) numSamples);
    return samples;
}
