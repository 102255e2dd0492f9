#include "link/IncomingFrames.h"

#include "support/FrameBytes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
    constexpr juce::uint32 magic = 0xF2B49E2Cu;
    constexpr auto largestKept = IncomingFrames::maxKeptBytes;

    using Bytes = std::vector<juce::uint8>;

    /** A whole frame: header, then `size` bytes counting up from `first`. */
    Bytes frame (size_t size, juce::uint8 first = 1, juce::uint32 magicToUse = magic)
    {
        auto bytes = frameHeader (magicToUse, (juce::uint32) size);
        const auto headerSize = bytes.size();
        bytes.resize (headerSize + size);
        std::iota (bytes.begin() + (std::ptrdiff_t) headerSize, bytes.end(), first);
        return bytes;
    }

    Bytes body (const Bytes& wholeFrame)
    {
        return { wholeFrame.begin() + 8, wholeFrame.end() };
    }

    Bytes join (std::initializer_list<Bytes> pieces)
    {
        Bytes all;

        for (const auto& piece : pieces)
            all.insert (all.end(), piece.begin(), piece.end());

        return all;
    }

    struct FramesCase
    {
        const char* name;
        Bytes stream;
        std::vector<size_t> reads;      // sizes of the reads the stream arrives in; the rest in one
        std::vector<Bytes> delivered;   // what reaches the callback, in order
        bool framingHolds;              // consume never returns false
        bool endsAtBoundary;
    };

    struct Outcome
    {
        std::vector<Bytes> delivered;
        bool framingHolds = true;
        bool endsAtBoundary = false;
    };

    /** Feeds the stream in reads of the given sizes (what is left over in one last read). */
    Outcome feed (const Bytes& stream, const std::vector<size_t>& reads)
    {
        Outcome outcome;
        IncomingFrames frames (magic, [&] (const void* data, size_t size)
        {
            auto* bytes = static_cast<const juce::uint8*> (data);
            outcome.delivered.emplace_back (bytes, bytes + size);
        });

        size_t position = 0;
        auto nextRead = reads.begin();

        while (position < stream.size() && outcome.framingHolds)
        {
            const auto size = nextRead != reads.end() ? juce::jmin (*nextRead++, stream.size() - position)
                                                      : stream.size() - position;
            outcome.framingHolds = frames.consume (stream.data() + position, size);
            position += size;
        }

        outcome.endsAtBoundary = frames.isAtFrameBoundary();
        return outcome;
    }

    std::vector<size_t> byteByByte (size_t numBytes)
    {
        return std::vector<size_t> (numBytes, 1);
    }

    const auto small = frame (3, 10);
    const auto other = frame (5, 20);
    const auto exactlyKept = frame (largestKept, 7);
    const auto oneByteTooMany = frame (largestKept + 1, 9);
}

class IncomingFramesTable  : public ::testing::TestWithParam<FramesCase> {};

TEST_P (IncomingFramesTable, DeliversWhatTheFramingSaysHoweverTheBytesAreSplit)
{
    const auto& c = GetParam();

    // The case's own reads, then the same stream in one read and byte by byte: the pieces the
    // socket happens to return must never change what is delivered.
    for (const auto& reads : { c.reads, std::vector<size_t>(), byteByByte (c.stream.size()) })
    {
        SCOPED_TRACE (::testing::Message() << reads.size() << " sized reads");
        const auto outcome = feed (c.stream, reads);

        EXPECT_EQ (outcome.framingHolds, c.framingHolds);
        EXPECT_EQ (outcome.delivered, c.delivered);

        if (c.framingHolds)
        {
            EXPECT_EQ (outcome.endsAtBoundary, c.endsAtBoundary);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, IncomingFramesTable, ::testing::Values (
    FramesCase { "OneFrameInOneRead", small, {}, { body (small) }, true, true },
    FramesCase { "HeaderSplitAcrossReads", small, { 3, 2, 2, 1, 1, 2 }, { body (small) }, true, true },
    FramesCase { "HeaderSplitThenBodyWithTheNextHeader", join ({ small, other }), { 5, 7, 4 }, { body (small), body (other) }, true, true },
    // A message of no bytes reaches nobody, as with juce::InterprocessConnection; the framing goes on.
    FramesCase { "ZeroSizeFrame", join ({ frame (0), small }), { 8 }, { body (small) }, true, true },
    FramesCase { "ExactlyTheLargestDeliveredSize", exactlyKept, { 8, 1000, 24 }, { body (exactlyKept) }, true, true },
    FramesCase { "OneByteMoreIsSkippedAndTheNextFrameStillArrives", join ({ oneByteTooMany, small }), { 100, 925, 1 },
                 { body (small) }, true, true },
    FramesCase { "SeveralFramesInOneRead", join ({ small, frame (0), other, exactlyKept, small }), {},
                 { body (small), body (other), body (exactlyKept), body (small) }, true, true },
    FramesCase { "AStreamEndingMidHeaderIsNotAtABoundary", join ({ small, Bytes (small.begin(), small.begin() + 5) }), {},
                 { body (small) }, true, false },
    FramesCase { "AStreamEndingMidBodyIsNotAtABoundary", Bytes (other.begin(), other.end() - 1), {}, {}, true, false },
    // The claimed size is followed through fixed storage, never allocated.
    FramesCase { "AHugeClaimedFrameIsSkippedAsItArrives", join ({ frameHeader (magic, 0x7FFFFFF0), Bytes (4096, 0x55) }), { 4, 2048 },
                 {}, true, false },
    FramesCase { "AWrongMagicNumberBreaksTheFraming", join ({ small, frame (3, 1, 0xDEADBEEF), small }), {},
                 { body (small) }, false, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (IncomingFrames, ResetStartsAfreshAtAFrameBoundary)
{
    std::vector<Bytes> delivered;
    IncomingFrames frames (magic, [&] (const void* data, size_t size)
    {
        auto* bytes = static_cast<const juce::uint8*> (data);
        delivered.emplace_back (bytes, bytes + size);
    });

    // A connection lost in the middle of a frame leaves nothing behind for the next one.
    ASSERT_TRUE (frames.consume (other.data(), 10));
    EXPECT_FALSE (frames.isAtFrameBoundary());

    frames.reset();
    EXPECT_TRUE (frames.isAtFrameBoundary());

    ASSERT_TRUE (frames.consume (small.data(), small.size()));
    EXPECT_EQ (delivered, std::vector<Bytes> { body (small) });
}
