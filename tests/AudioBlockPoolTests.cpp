/*
 * Checks a pool that holds a fixed number of audio buffers, lends them out through take and gets
 * them back through giveBack or keep. Three tests stay on one thread and look at which buffer
 * comes next and at its shape and memory. The last has one thread fill buffers while another reads
 * them, so a buffer lent out too early can show up as wrong samples.
 */
#include "link/AudioBlockPool.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

TEST (AudioBlockPool, HandsOutEachBufferOnceUntilItIsHandedBack)
{
    AudioBlockPool pool (4, 2, 512);
    std::set<juce::AudioBuffer<float>*> taken;

    for (auto i = 0; i < 4; ++i)
    {
        auto* block = pool.take (2, 512);
        ASSERT_NE (block, nullptr) << i;
        EXPECT_TRUE (taken.insert (block).second) << "buffer " << i << " handed out twice";
    }

    EXPECT_EQ (pool.take (2, 512), nullptr) << "every buffer is held elsewhere";

    // The set orders pointers by address, so this need not be the buffer taken first. Any would
    // do: it becomes the only free one, so the next take must return it, even for a smaller shape.
    auto* first = *taken.begin();
    pool.giveBack (first);
    EXPECT_EQ (pool.take (1, 64), first);
}

TEST (AudioBlockPool, AKeptBufferIsTheNextOneTaken)
{
    AudioBlockPool pool (3, 2, 64);
    auto* a = pool.take (2, 64);
    pool.keep (a);
    EXPECT_EQ (pool.take (2, 32), a);

    auto* b = pool.take (2, 64);
    EXPECT_NE (b, a);
    pool.giveBack (a);
    pool.keep (b);
    EXPECT_EQ (pool.take (2, 64), b) << "the kept buffer comes before those handed back";
}

TEST (AudioBlockPool, BuffersTakeTheAskedShapeAndTheirChannelsNeverOverlap)
{
    AudioBlockPool pool (3, 2, 100);
    EXPECT_EQ (pool.getMaxSamples(), 100);
    EXPECT_EQ (pool.getMaxChannels(), 2);

    std::vector<juce::AudioBuffer<float>*> blocks;

    for (auto [channels, samples] : { std::pair { 2, 100 }, { 1, 7 }, { 0, 0 } })
    {
        auto* block = pool.take (channels, samples);
        ASSERT_NE (block, nullptr);
        EXPECT_EQ (block->getNumChannels(), channels);
        EXPECT_EQ (block->getNumSamples(), samples);
        blocks.push_back (block);
    }

    // Fill every channel of every buffer to its full length, then check nothing was overwritten.
    for (auto* block : blocks)
        pool.giveBack (block);

    std::vector<juce::AudioBuffer<float>*> full;

    // Taking all three again at 2 x 100 shows that an earlier loan as 1 x 7 or 0 x 0 left the full
    // room available.
    for (auto i = 0; i < 3; ++i)
    {
        full.push_back (pool.take (2, 100));
        const auto numbered = makeNumberedBlock (2, 100, i * 1000);
        full.back()->copyFrom (0, 0, numbered, 0, 0, 100);
        full.back()->copyFrom (1, 0, numbered, 1, 0, 100);

        for (auto channel = 0; channel < 2; ++channel)
            EXPECT_EQ (reinterpret_cast<juce::pointer_sized_uint> (full.back()->getReadPointer (channel)) % 64, 0u)
                << "channels start on 64-byte boundaries";
    }

    // Compared only after every buffer is full, since an overlap shows once a later fill has
    // damaged an earlier buffer.
    for (auto i = 0; i < 3; ++i)
    {
        const auto numbered = makeNumberedBlock (2, 100, i * 1000);

        for (auto channel = 0; channel < 2; ++channel)
            EXPECT_TRUE (channelEquals (*full[(size_t) i], channel, numbered.getReadPointer (channel), 100)) << i << ", " << channel;
    }
}

TEST (AudioBlockPool, AFillingAndAHandingBackThreadPassEveryBufferIntact)
{
    // The way the link uses it: one thread takes and fills, another reads and hands back.
    constexpr int numBlocks = 8, numSamples = 64, rounds = 20000;
    AudioBlockPool pool (numBlocks, 1, numSamples);

    // Block n travels through slot n % 8, so the reader meets the blocks in the order written:
    // block 9 uses slot 1, after block 1 has left it.
    std::atomic<juce::AudioBuffer<float>*> passed[numBlocks] {};
    std::atomic<int> written { 0 }, mismatches { 0 };

    std::thread reader ([&]
    {
        for (auto read = 0; read < rounds; ++read)
        {
            auto& slot = passed[read % numBlocks];
            juce::AudioBuffer<float>* block = nullptr;

            while ((block = slot.exchange (nullptr)) == nullptr)
                std::this_thread::yield();

            // Sample i of block n holds n + i, so sample 3 of block 9 must be 12. The largest
            // value, 19999 + 63, is still exact as a float.
            for (auto i = 0; i < numSamples; ++i)
                if (block->getSample (0, i) != (float) (read + i))
                    ++mismatches;

            // Comes after the last read, because from here on the writer may take the buffer and
            // overwrite it.
            pool.giveBack (block);
        }
    });

    for (auto write = 0; write < rounds; ++write)
    {
        juce::AudioBuffer<float>* block = nullptr;

        while ((block = pool.take (1, numSamples)) == nullptr)
            std::this_thread::yield();

        for (auto i = 0; i < numSamples; ++i)
            block->setSample (0, i, (float) (write + i));

        auto& slot = passed[write % numBlocks];

        while (slot.load() != nullptr)
            std::this_thread::yield();

        slot.store (block);
        ++written;
    }

    reader.join();
    EXPECT_EQ (written.load(), rounds);
    EXPECT_EQ (mismatches.load(), 0);
}
