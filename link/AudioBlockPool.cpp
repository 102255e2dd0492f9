#include "link/AudioBlockPool.h"

#include <utility>

namespace
{
    // Each channel starts on a 64-byte boundary, so copies into it run aligned.
    constexpr size_t alignmentBytes = 64;
    constexpr size_t floatsPerAlignment = alignmentBytes / sizeof (float);

    size_t roundUpToAlignment (size_t numFloats) noexcept
    {
        return (numFloats + floatsPerAlignment - 1) / floatsPerAlignment * floatsPerAlignment;
    }

    float* alignUp (float* p) noexcept
    {
        const auto address = reinterpret_cast<juce::pointer_sized_uint> (p);
        const auto aligned = (address + alignmentBytes - 1) / alignmentBytes * alignmentBytes;
        return p + (aligned - address) / sizeof (float);
    }

    // What a buffer without channels refers to (the framework asks for a non-null array).
    float* noChannels[1] = { nullptr };
}

AudioBlockPool::AudioBlockPool (int numBlocks, int numChannels, int numSamples)
    : maxChannels (juce::jmax (0, numChannels)),
      maxSamples (juce::jmax (1, numSamples))
{
    allocate ((size_t) juce::jmax (1, numBlocks));
}

void AudioBlockPool::allocate (size_t numBlocks)
{
    // One allocation for every block's samples. Storage for long blocks is mostly never touched
    // (blocks are usually shorter than the most a host announces), and the system commits its
    // pages only when they are first written.
    size_t channelStride = 0;

    while (maxChannels > 0)
    {
        channelStride = roundUpToAlignment ((size_t) maxSamples);
        samples.allocate (numBlocks * (size_t) maxChannels * channelStride + floatsPerAlignment, false);

        if (samples != nullptr)
            break;

        if (maxSamples <= minSamples)
        {
            // Not even that much memory: the blocks go without channels.
            maxChannels = 0;
            break;
        }

        maxSamples = juce::jmax (minSamples, maxSamples / 2);
    }

    blocks.resize (numBlocks);
    channelPointers.resize (numBlocks * (size_t) maxChannels);
    ring.resize (numBlocks + 1);

    auto* start = maxChannels > 0 ? alignUp (samples.get()) : nullptr;

    for (size_t i = 0; i < channelPointers.size(); ++i)
        channelPointers[i] = start + i * channelStride;

    for (size_t i = 0; i < numBlocks; ++i)
        ring[i] = &blocks[i];

    writeIndex = numBlocks;
}

juce::AudioBuffer<float>* AudioBlockPool::take (int numChannels, int numSamples) noexcept
{
    jassert (numChannels <= maxChannels && numSamples <= maxSamples);
    juce::AudioBuffer<float>* block = nullptr;

    if (kept != nullptr)
    {
        block = std::exchange (kept, nullptr);
    }
    else
    {
        const auto read = readIndex.load (std::memory_order_relaxed);

        if (read == writeIndex.load (std::memory_order_acquire))
            return nullptr;

        block = ring[read];
        readIndex.store ((read + 1) % ring.size(), std::memory_order_release);
    }

    // Referring to preallocated channels allocates nothing (up to the framework's 32 channels).
    const auto index = (size_t) (block - blocks.data());
    auto* const* channels = maxChannels > 0 ? channelPointers.data() + index * (size_t) maxChannels : noChannels;
    block->setDataToReferTo (channels, juce::jlimit (0, maxChannels, numChannels), juce::jlimit (0, maxSamples, numSamples));
    return block;
}

void AudioBlockPool::keep (juce::AudioBuffer<float>* block) noexcept
{
    jassert (kept == nullptr);
    kept = block;
}

void AudioBlockPool::giveBack (juce::AudioBuffer<float>* block) noexcept
{
    const auto write = writeIndex.load (std::memory_order_relaxed);
    const auto next = (write + 1) % ring.size();

    // The ring has room for every buffer, so it is never full here.
    jassert (next != readIndex.load (std::memory_order_acquire));

    ring[write] = block;
    writeIndex.store (next, std::memory_order_release);
}
