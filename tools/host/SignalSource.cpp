#include "SignalSource.h"

#include <cmath>

namespace SignalSource
{
    juce::AudioBuffer<float> makeTone (double frequency, double seconds, int numChannels, double sampleRate)
    {
        constexpr double amplitude = 0.5;

        const auto numSamples = (int) std::llround (seconds * sampleRate);
        juce::AudioBuffer<float> tone (numChannels, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto phasePerSample = juce::MathConstants<double>::twoPi * frequency * (channel + 1) / sampleRate;
            auto* samples = tone.getWritePointer (channel);

            // The phase is computed from the sample index, not accumulated, so long tones do not drift.
            for (int i = 0; i < numSamples; ++i)
                samples[i] = (float) (amplitude * std::sin (phasePerSample * i));
        }

        return tone;
    }
}
