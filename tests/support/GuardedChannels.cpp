/*
 * Builds channel buffers with a marker-filled zone at each end, hands out pointers to the samples
 * between them, and checks the zones afterwards. With AddressSanitizer the zones are poisoned once
 * filled, so the code's own reads of them must lift the poison first and put it back.
 */
#include "GuardedChannels.h"

#include <algorithm>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMBRELLO_POISONS_GUARDS 1
#endif
#endif

#if ! defined(TAMBRELLO_POISONS_GUARDS) && defined(__SANITIZE_ADDRESS__)
#define TAMBRELLO_POISONS_GUARDS 1
#endif

#if defined(TAMBRELLO_POISONS_GUARDS)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
    void setPoisoned (const float* first, size_t count, bool shouldBePoisoned)
    {
#if defined(TAMBRELLO_POISONS_GUARDS)
        if (shouldBePoisoned)
            ASAN_POISON_MEMORY_REGION (first, count * sizeof (float));
        else
            ASAN_UNPOISON_MEMORY_REGION (first, count * sizeof (float));
#else
        (void) first;
        (void) count;
        (void) shouldBePoisoned;
#endif
    }
}

// A negative sample count becomes 0, which leaves the two guards back to back; a channel count of
// 0 or less makes no blocks.
GuardedChannels::GuardedChannels (int numChannelsIn, int numSamplesIn, float initialValue)
    : numSamples (std::max (0, numSamplesIn))
{
    const auto samples = (size_t) numSamples;

    for (auto channel = 0; channel < numChannelsIn; ++channel)
    {
        // With 512 samples a block holds 64 + 512 + 64 = 640 floats, and the channel starts at
        // index 64.
        auto& block = storage.emplace_back (guardSamples + samples + guardSamples, guardMarker);
        std::fill (block.begin() + (std::ptrdiff_t) guardSamples, block.end() - (std::ptrdiff_t) guardSamples,
                   initialValue);
    }

    for (auto& block : storage)
    {
        pointers.push_back (block.data() + guardSamples);
        setPoisoned (block.data(), guardSamples, true);
        setPoisoned (block.data() + guardSamples + samples, guardSamples, true);
    }
}

GuardedChannels::~GuardedChannels()
{
    // The vectors free their memory after this body, so the poison is lifted while the blocks
    // still exist.
    for (auto& block : storage)
        setPoisoned (block.data(), block.size(), false);
}

void GuardedChannels::setChannel (int channel, const std::vector<float>& samples)
{
    // Longer input is cut at numSamples, so it cannot run into the rear guard; shorter input
    // leaves the remaining samples as they were.
    std::copy_n (samples.begin(), std::min (samples.size(), (size_t) numSamples), pointers[(size_t) channel]);
}

std::vector<float> GuardedChannels::getChannel (int channel) const
{
    const auto* first = samplesOf ((size_t) channel);
    return { first, first + numSamples };
}

std::vector<std::vector<float>> GuardedChannels::getChannels() const
{
    std::vector<std::vector<float>> channels;

    for (auto channel = 0; channel < getNumChannels(); ++channel)
        channels.push_back (getChannel (channel));

    return channels;
}

bool GuardedChannels::guardsAreIntact() const
{
    const auto isMarker = [] (float sample) { return sample == guardMarker; };

    for (const auto& block : storage)
    {
        // The scan below would itself trip the sanitizer on poisoned guards. They are poisoned
        // again before the result is acted on, so the early return leaves this block guarded too.
        setPoisoned (block.data(), block.size(), false);
        const auto intact = std::all_of (block.begin(), block.begin() + (std::ptrdiff_t) guardSamples, isMarker)
                            && std::all_of (block.end() - (std::ptrdiff_t) guardSamples, block.end(), isMarker);
        setPoisoned (block.data(), guardSamples, true);
        setPoisoned (block.data() + guardSamples + (size_t) numSamples, guardSamples, true);

        if (! intact)
            return false;
    }

    return true;
}
