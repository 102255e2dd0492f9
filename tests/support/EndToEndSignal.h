#pragma once

#include <cmath>
#include <vector>

/** A test signal for whole-chain runs: silence, then on each channel a sine of its own frequency
    (a multiple of baseHz) with a small channel offset and ramp, so a swapped, shifted or truncated
    channel never matches another.
*/
inline std::vector<std::vector<float>> makeEndToEndSignal (int numChannels, int rate, int leadingSilence,
                                                           int signalLength, double baseHz)
{
    std::vector<std::vector<float>> channels ((size_t) numChannels);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& samples = channels[(size_t) c];
        samples.assign ((size_t) leadingSilence, 0.0f);

        for (int i = 0; i < signalLength; ++i)
            samples.push_back ((float) (0.25 * std::sin (2.0 * M_PI * baseHz * (c + 1) * i / rate))
                               + (float) (c + 1) * 1.0e-3f + (float) i * 1.0e-7f);
    }

    return channels;
}
