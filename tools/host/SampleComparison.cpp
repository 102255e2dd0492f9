/*
 * Walks two buffers in step and stops at the first pair of samples whose bit patterns differ. The
 * result holds copies of the position and both values, so it can be described after the buffers
 * are gone.
 */
#include "SampleComparison.h"

#include <cstdint>
#include <cstring>

namespace SampleComparison
{
    namespace
    {
        // Copying the bytes is the well-defined way to see a float's representation; reading it
        // through a cast pointer would break the aliasing rules. 1.0f gives 0x3f800000.
        std::uint32_t bitsOf (float value)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            return bits;
        }

        juce::String exactText (float value)
        {
            // Nine significant digits tell any two different floats apart.
            return juce::String::formatted ("%.9g", (double) value);
        }
    }

    juce::String Difference::describe() const
    {
        return "channel " + juce::String (channel) + " sample " + juce::String (sample) + ": " + exactText (first)
               + " vs " + exactText (second);
    }

    std::optional<Difference> findFirstDifference (const juce::AudioBuffer<float>& first,
                                                   const juce::AudioBuffer<float>& second, int numChannels,
                                                   int numSamples)
    {
        // These checks vanish in release builds, and the raw pointers below know no bounds, so the
        // caller has to keep to both limits.
        jassert (numChannels <= first.getNumChannels() && numChannels <= second.getNumChannels());
        jassert (numSamples <= first.getNumSamples() && numSamples <= second.getNumSamples());

        // Channel order wins over time: a difference at channel 0, sample 900 is returned even if
        // channel 1 already differs at sample 3.
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* a = first.getReadPointer (channel);
            const auto* b = second.getReadPointer (channel);

            // Compare bits, not values: -0.0 differs from 0.0, and a NaN equals only the same NaN.
            for (int i = 0; i < numSamples; ++i)
                if (bitsOf (a[i]) != bitsOf (b[i]))
                    return Difference { channel, i, a[i], b[i] };
        }

        // Zero channels or zero samples also end here, so an empty comparison counts as equal.
        return std::nullopt;
    }
}
