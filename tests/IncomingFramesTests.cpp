#include "link/WireFormat.h"

#include "support/FrameBytes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
    constexpr juce::uint32 magic = 0xF2B49E2Cu;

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
        std::vector<size_t> reads; // sizes of the reads the stream arrives in; the rest in one
        bool framingHolds;         // consume never returns false
        bool endsAtBoundary;
    };

    struct Outcome
    {
        bool framingHolds = true;
        bool endsAtBoundary = false;
    };

    /** Feeds the stream in reads of the given sizes (what is left over in one last read). */
    Outcome feed (const Bytes& stream, const std::vector<size_t>& reads)
    {
        Outcome outcome;
        IncomingFrames frames;

        size_t position = 0;
        auto nextRead = reads.begin();

        while (position < stream.size() && outcome.framingHolds)
        {
            const auto size =
                nextRead != reads.end() ? juce::jmin (*nextRead++, stream.size() - position) : stream.size() - position;
            outcome.framingHolds = frames.consume (stream.data() + position, size);
            position += size;
        }

        outcome.endsAtBoundary = frames.isAtFrameBoundary();
        return outcome;
    }

    std::vector<size_t> byteByByte (size_t numBytes) { return std::vector<size_t> (numBytes, 1); }

    const auto small = frame (3, 10);
    const auto other = frame (5, 20);
    const auto large = frame (70000, 7);
}

class IncomingFramesTable : public ::testing::TestWithParam<FramesCase>
{};

TEST_P (IncomingFramesTable, FollowsTheFramingHoweverTheBytesAreSplit)
{
    const auto& c = GetParam();

    // The case's own reads, then the same stream in one read and byte by byte: the pieces the
    // socket happens to return must never change where the framing stands.
    for (const auto& reads : { c.reads, std::vector<size_t>(), byteByByte (c.stream.size()) })
    {
        SCOPED_TRACE (::testing::Message() << reads.size() << " sized reads");
        const auto outcome = feed (c.stream, reads);

        EXPECT_EQ (outcome.framingHolds, c.framingHolds);

        if (c.framingHolds)
        {
            EXPECT_EQ (outcome.endsAtBoundary, c.endsAtBoundary);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, IncomingFramesTable,
    ::testing::Values (
        FramesCase { "OneFrameInOneRead", small, {}, true, true },
        FramesCase { "HeaderSplitAcrossReads", small, { 3, 2, 2, 1, 1, 2 }, true, true },
        FramesCase { "HeaderSplitThenBodyWithTheNextHeader", join ({ small, other }), { 5, 7, 4 }, true, true },
        FramesCase { "ZeroSizeFrame", join ({ frame (0), small }), { 8 }, true, true },
        // Bodies are skipped, not kept: a frame of any size costs the same.
        FramesCase { "ALargeFrameThenASmallOne", join ({ large, small }), { 100, 925, 1, 65536 }, true, true },
        FramesCase { "SeveralFramesInOneRead", join ({ small, frame (0), other, large, small }), {}, true, true },
        FramesCase { "AStreamEndingMidHeaderIsNotAtABoundary",
                     join ({ small, Bytes (small.begin(), small.begin() + 5) }),
                     {},
                     true,
                     false },
        FramesCase { "AStreamEndingMidBodyIsNotAtABoundary", Bytes (other.begin(), other.end() - 1), {}, true, false },
        FramesCase { "AHugeClaimedFrameIsSkippedAsItArrives",
                     join ({ frameHeader (magic, 0xFFFFFFF0u), Bytes (4096, 0x55) }),
                     { 4, 2048 },
                     true,
                     false },
        FramesCase {
            "AWrongMagicNumberBreaksTheFraming", join ({ small, frame (3, 1, 0xDEADBEEF), small }), {}, false, false },
        FramesCase { "AMagicNumberInTheWrongByteOrderBreaksTheFraming", frame (3, 1, 0x2C9EB4F2u), {}, false, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (IncomingFrames, ResetStartsAfreshAtAFrameBoundary)
{
    IncomingFrames frames;

    // A connection lost in the middle of a frame leaves nothing behind for the next one.
    ASSERT_TRUE (frames.consume (other.data(), 10));
    EXPECT_FALSE (frames.isAtFrameBoundary());

    frames.reset();
    EXPECT_TRUE (frames.isAtFrameBoundary());

    ASSERT_TRUE (frames.consume (small.data(), small.size()));
    EXPECT_TRUE (frames.isAtFrameBoundary());
}
