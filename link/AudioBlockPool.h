#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

//==============================================================================
/**
    The storage of the blocks on their way from the audio thread to the link's queue thread,
    allocated once when the link is built, so that copying a block allocates and frees nothing.

    It holds numBlocks buffers of up to maxChannels channels of maxSamples samples each, in one
    allocation. The filling thread takes a buffer, fills it and passes it on; whoever holds it last
    hands it back: the queue thread once it is done with it (giveBack), or the filling thread when
    the queue refuses it (keep, which makes it the next one taken). With numBlocks at least the most
    buffers that can be held elsewhere at once plus one, take() always finds one.

    Threads: take() and keep() on one filling thread at a time (the host's audio thread; the host
    never processes on two threads at once); giveBack() on one other thread (the queue thread).
    Neither side waits for the other, takes a lock or makes a system call: the free buffers travel
    back through a single-producer, single-consumer ring.
*/
class AudioBlockPool
{
public:
    /** Allocates the storage, on the message thread. If that much memory cannot be had, the blocks
        are made shorter (halving, down to minSamples) until it can; getMaxSamples() tells what was
        allocated. Throws std::bad_alloc only when not even the buffers' own objects fit.
    */
    AudioBlockPool (int numBlocks, int maxChannels, int maxSamples);

    static constexpr int minSamples = 64;

    int getNumBlocks() const noexcept       { return (int) blocks.size(); }
    int getMaxChannels() const noexcept     { return maxChannels; }
    int getMaxSamples() const noexcept      { return maxSamples; }

    /** A free buffer shaped to numChannels x numSamples (at most the maxima), with undefined
        contents, or null when every buffer is held elsewhere. Filling thread.
    */
    juce::AudioBuffer<float>* take (int numChannels, int numSamples) noexcept;

    /** Hands back a buffer that was taken and not passed on; it is the next one taken. Filling thread. */
    void keep (juce::AudioBuffer<float>* block) noexcept;

    /** Hands back a buffer that was passed on. The one other thread. */
    void giveBack (juce::AudioBuffer<float>* block) noexcept;

private:
    void allocate (size_t numBlocks);

    int maxChannels = 0, maxSamples = 0;
    juce::HeapBlock<float> samples;
    std::vector<juce::AudioBuffer<float>> blocks;
    std::vector<float*> channelPointers;     // maxChannels for each block, in block order

    // Free buffers: written by giveBack() at writeIndex, read by take() at readIndex; one place
    // more than there are buffers, so a full ring is told apart from an empty one.
    std::vector<juce::AudioBuffer<float>*> ring;
    std::atomic<size_t> readIndex { 0 }, writeIndex { 0 };

    // The buffer the filling thread kept; only that thread touches it.
    juce::AudioBuffer<float>* kept = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioBlockPool)
};
