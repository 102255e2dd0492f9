#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** Records the parameter changes that a processor tells its host of, the new values in order. */
struct HostNotifications : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float newValue) override
    {
        values.push_back (newValue);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<float> values;
};
