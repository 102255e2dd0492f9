#pragma once

#include <cstddef>
#include <vector>

//==============================================================================
/**
    The channels of one bus as a host hands them to process(), each between two guard zones
    filled with a marker, and under AddressSanitizer poisoned as well: a plug-in that reads or
    writes outside the samples of a channel is caught, by the sanitizer at once and by
    guardsAreIntact() afterwards.

    Only the thread that made it may use it; the plug-in may use its pointers while it lives.
*/
class GuardedChannels
{
public:
    static constexpr float guardMarker = 4321.0f;
    static constexpr size_t guardSamples = 64;

    /** numChannels channels of numSamples samples each, every sample set to initialValue. */
    GuardedChannels (int numChannels, int numSamples, float initialValue);
    ~GuardedChannels();

    GuardedChannels (const GuardedChannels&) = delete;
    GuardedChannels& operator= (const GuardedChannels&) = delete;

    /** The array of channel pointers a host hands over (channelBuffers32); null for no channels. */
    float** getChannelPointers() noexcept { return pointers.empty() ? nullptr : pointers.data(); }

    int getNumChannels() const noexcept { return (int) pointers.size(); }
    int getNumSamples() const noexcept { return numSamples; }

    void setChannel (int channel, const std::vector<float>& samples);
    std::vector<float> getChannel (int channel) const;
    std::vector<std::vector<float>> getChannels() const;

    /** Whether every guard sample still holds the marker. */
    bool guardsAreIntact() const;

private:
    const float* samplesOf (size_t channel) const noexcept { return storage[channel].data() + guardSamples; }

    int numSamples;
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};
