/*
 * Fills an OutgoingFrames with messages of chosen sizes and checks the bytes it holds and when it
 * asks to be sent. The layout suite appends frames, compares the whole buffer with bytes the
 * helpers build on their own, clears it and goes round again. The sending suite appends frames and
 * then only asks whether the batch must leave before a next message and whether it is full. No
 * connection takes part, so the outcomes follow from the sizes alone.
 */
#include "link/OutgoingFrames.h"

#include "support/FrameBytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    constexpr juce::uint32 magic = 0xF2B49E2Cu;
    constexpr size_t batchBytes = 16384;
    // 14 bytes ahead of the samples, then 2 channels of 64 four-byte floats: 526 bytes, or 534 in
    // a batch with the 8-byte frame header.
    constexpr size_t stereo64Message = 14 + 2 * 64 * 4;

    using Bytes = std::vector<juce::uint8>;

    /** The bytes the caller puts in frame `index`: different in every frame and at every offset. */
    Bytes bodyOf (size_t index, size_t size)
    {
        Bytes body (size);

        // The cast keeps the value modulo 256, so frame 9 starts with 279 - 256 = 23. As 31 is
        // odd, the 200 frames of the longest list all start with different bytes, and two swapped
        // frames of equal size still show.
        for (size_t i = 0; i < size; ++i)
            body[i] = (juce::uint8) (index * 31 + i);

        return body;
    }

    /** Appends one frame per size, filling each message as the queue thread fills an audio message. */
    void appendAll (OutgoingFrames& frames, const std::vector<size_t>& messageSizes)
    {
        for (size_t i = 0; i < messageSizes.size(); ++i)
        {
            const auto body = bodyOf (i, messageSizes[i]);
            // The pointer is to the message's place behind its header. It is used up at once,
            // before the next append can grow the storage.
            auto* dest = frames.append (body.size());

            // An empty vector may return null from data(), which memcpy must not be given even for
            // zero bytes.
            if (! body.empty())
                std::memcpy (dest, body.data(), body.size());
        }
    }

    /** What a receiver should read: each frame's header as a peer writes it, then its message. */
    Bytes expectedWireBytes (const std::vector<size_t>& messageSizes)
    {
        Bytes wire;

        for (size_t i = 0; i < messageSizes.size(); ++i)
        {
            const auto header = frameHeader (magic, (juce::uint32) messageSizes[i]);
            const auto body = bodyOf (i, messageSizes[i]);
            wire.insert (wire.end(), header.begin(), header.end());
            wire.insert (wire.end(), body.begin(), body.end());
        }

        return wire;
    }

    Bytes contentsOf (const OutgoingFrames& frames)
    {
        auto* data = static_cast<const juce::uint8*> (frames.getData());
        // Null counts as no bytes, so no range is ever built from a null pointer.
        return data == nullptr ? Bytes() : Bytes (data, data + frames.getNumBytes());
    }

    std::vector<size_t> repeated (size_t size, size_t count)
    {
        return std::vector<size_t> (count, size);
    }
}

//==============================================================================
struct LayoutCase
{
    const char* name;
    std::vector<size_t> messageSizes;
};

class OutgoingFramesLayout  : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (OutgoingFramesLayout, HoldsEachFrameWholeAndInOrderAcrossGrowthAndReuse)
{
    const auto& c = GetParam();
    // One expectation serves both rounds, because appendAll numbers its frames from 0 each time.
    const auto expected = expectedWireBytes (c.messageSizes);
    OutgoingFrames frames (magic, batchBytes);

    // The second round runs in storage kept from the first, or freshly grown when the first one
    // grew past what is kept.
    for (auto round = 0; round < 2; ++round)
    {
        appendAll (frames, c.messageSizes);
        ASSERT_EQ (frames.getNumBytes(), expected.size()) << "round " << round;
        EXPECT_EQ (contentsOf (frames), expected) << "round " << round;

        frames.clear();
        EXPECT_TRUE (frames.isEmpty()) << "round " << round;
        EXPECT_EQ (frames.getNumBytes(), 0u) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, OutgoingFramesLayout, ::testing::Values (
    LayoutCase { "NothingAppended", {} },
    LayoutCase { "OneEmptyMessage", { 0 } },
    LayoutCase { "OneMonoBlockOf256Samples", { 1038 } },
    LayoutCase { "AssortedSizesIncludingEmptyOnes", { 14, 0, 4110, 1, stereo64Message, 0 } },
    LayoutCase { "ManySmallFramesGrowTheStorageRepeatedly", repeated (stereo64Message, 200) },
    LayoutCase { "AHugeFrameAfterSmallOnesIsNotKeptAfterwards", { 14, stereo64Message, OutgoingFrames::maxKeptBytes + 1 } },
    LayoutCase { "AHugeFrameFirst", { 1 << 20, 14 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
struct SendingCase
{
    const char* name;
    size_t batchSize;
    std::vector<size_t> appended;
    size_t nextMessage;
    bool sendBeforeNext, full;
};

class OutgoingFramesSending  : public ::testing::TestWithParam<SendingCase> {};

// Thirty frames of 534 bytes make 16020, and another 526 would pass 16384, so the batch has to
// leave first. After 29 the sum is 15486 + 526 = 16012, which fits. Landing exactly on the limit
// fits too: 108 + 16276 = 16384. An empty batch never has to leave first, however large the
// message.
TEST_P (OutgoingFramesSending, LeavesBeforeAMessageThatWouldOverflowItAndOnceItHasReachedItsSize)
{
    const auto& c = GetParam();
    OutgoingFrames frames (magic, c.batchSize);
    appendAll (frames, c.appended);

    EXPECT_EQ (frames.needsSendingBefore (c.nextMessage), c.sendBeforeNext);
    EXPECT_EQ (frames.isFull(), c.full);
}

// Frame headers count towards the size already appended; the next message counts without its own.
INSTANTIATE_TEST_SUITE_P (Table, OutgoingFramesSending, ::testing::Values (
    SendingCase { "AnEmptyBatchTakesAnyMessage",               batchBytes, {}, 1 << 20, false, false },
    SendingCase { "ThirtyStereoBlocksOf64SamplesShareABatch",  batchBytes, repeated (stereo64Message, 29), stereo64Message, false, false },
    SendingCase { "TheThirtyFirstWaitsForTheNextBatch",        batchBytes, repeated (stereo64Message, 30), stereo64Message, true, false },
    SendingCase { "AMessageThatExactlyFillsItStillJoins",      batchBytes, { 100 }, batchBytes - 108, false, false },
    SendingCase { "OneByteMoreLeavesTheBatchFirst",            batchBytes, { 100 }, batchBytes - 107, true, false },
    SendingCase { "ReachingTheSizeMakesItFull",                batchBytes, { batchBytes - 8 }, 1, true, true },
    SendingCase { "PassingTheSizeInOneFrameMakesItFull",       batchBytes, { 1 << 20 }, 14, true, true },
    SendingCase { "ABatchOfNoSizeSendsEveryFrameAlone",        0, { 14 }, 14, true, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
