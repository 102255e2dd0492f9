#include "link/FrameRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    /** A frame of `size` bytes, each telling which frame it belongs to and where it lies in it. */
    Bytes frameBytes (size_t size, int index)
    {
        Bytes bytes (size);

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (juce::uint8) (index * 31 + (int) i);

        return bytes;
    }

    constexpr juce::uint32 defaultTag = 1;

    bool writeFrame (FrameRing& ring, const Bytes& frame, juce::uint32 tag = defaultTag)
    {
        auto room = ring.beginFrame (frame.size());

        if (room.getSize() == 0)
            return false;

        EXPECT_EQ (room.getSize(), frame.size());
        room.write (frame.data(), frame.size());
        ring.commitFrame (frame.size(), tag);
        return true;
    }

    /** Everything ready, joined, then released; what the sending thread sends in one or two writes. */
    Bytes readAll (FrameRing& ring, int& numFrames, int& numRuns, juce::uint32 tagToSend = defaultTag)
    {
        const auto ready = ring.take (tagToSend);
        Bytes bytes (ready.first, ready.first + ready.firstSize);

        if (ready.second != nullptr)
            bytes.insert (bytes.end(), ready.second, ready.second + ready.secondSize);

        numFrames = ready.numFrames;
        numRuns = (ready.firstSize > 0 ? 1 : 0) + (ready.secondSize > 0 ? 1 : 0);
        ring.release (ready);
        return bytes;
    }

    struct RingCase
    {
        const char* name;
        int maxFrames;
        size_t capacity;
        std::vector<std::vector<size_t>> rounds; // frame sizes written in each round, then all read
        std::vector<int> expectedRuns;           // runs the round's frames are read in
    };
}

class FrameRingLayout : public ::testing::TestWithParam<RingCase>
{};

TEST_P (FrameRingLayout, FramesComeOutWholeAndInOrderInAtMostTwoRuns)
{
    const auto& c = GetParam();
    FrameRing ring (c.maxFrames, c.capacity);
    int index = 0;

    for (size_t round = 0; round < c.rounds.size(); ++round)
    {
        SCOPED_TRACE (::testing::Message() << "round " << round);
        Bytes expected;

        for (auto size : c.rounds[round])
        {
            const auto frame = frameBytes (size, index++);
            ASSERT_TRUE (writeFrame (ring, frame));
            expected.insert (expected.end(), frame.begin(), frame.end());
        }

        int numFrames = 0, numRuns = 0;
        EXPECT_EQ (readAll (ring, numFrames, numRuns), expected);
        EXPECT_EQ (numFrames, (int) c.rounds[round].size());
        EXPECT_EQ (numRuns, c.expectedRuns[round]);
        EXPECT_EQ (ring.getNumFrames(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, FrameRingLayout,
    ::testing::Values (
        RingCase { "OneFrame", 4, 100, { { 30 } }, { 1 } },
        RingCase { "FramesOfDifferentSizesBackToBack", 4, 100, { { 30, 22, 48 } }, { 1 } },
        // 60 bytes in, 60 out: the next 60 wrap around the end of the 100-byte storage.
        RingCase { "AFrameThatWrapsComesOutInTwoRuns", 4, 100, { { 60 }, { 60 } }, { 1, 2 } },
        RingCase { "FramesAfterTheWrapJoinTheSecondRun", 4, 100, { { 70 }, { 20, 20, 20 }, { 50 } }, { 1, 2, 1 } },
        RingCase { "ExactlyFillingTheStorageAgain", 4, 100, { { 100 }, { 100 } }, { 1, 1 } },
        RingCase { "ManyRoundsKeepEveryByte",
                   8,
                   97,
                   { { 13, 29 }, { 41 }, { 7, 7, 7, 7 }, { 96 }, { 1 }, { 50, 46 } },
                   { 1, 1, 2, 2, 1, 2 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
    struct TagCase
    {
        const char* name;
        size_t firstFrameBytes;         // written and read first, to place what follows
        std::vector<juce::uint32> tags; // of the 20-byte frames written next
        juce::uint32 tagToSend;
        std::vector<int> expectedFrames; // indices into tags of the frames sent
    };
}

class FrameRingTags : public ::testing::TestWithParam<TagCase>
{};

TEST_P (FrameRingTags, OnlyTheFramesOfTheTagAskedForAreSentAndAllAreReleased)
{
    // A frame is tagged with the connection it was written for; one written for a connection that
    // has gone must never reach the next one, but its room must come back.
    const auto& c = GetParam();
    FrameRing ring (8, 100);
    int numFrames = 0, numRuns = 0;

    ASSERT_TRUE (writeFrame (ring, frameBytes (c.firstFrameBytes, 99)));
    readAll (ring, numFrames, numRuns);

    Bytes expected;

    for (size_t i = 0; i < c.tags.size(); ++i)
    {
        const auto frame = frameBytes (20, (int) i);
        ASSERT_TRUE (writeFrame (ring, frame, c.tags[i]));

        if (std::find (c.expectedFrames.begin(), c.expectedFrames.end(), (int) i) != c.expectedFrames.end())
            expected.insert (expected.end(), frame.begin(), frame.end());
    }

    EXPECT_EQ (readAll (ring, numFrames, numRuns, c.tagToSend), expected);
    EXPECT_EQ (numFrames, (int) c.tags.size()) << "every frame is taken, sent or not";
    EXPECT_TRUE (writeFrame (ring, frameBytes (100, 7))) << "the whole storage is free again";
}

INSTANTIATE_TEST_SUITE_P (
    Table, FrameRingTags,
    ::testing::Values (TagCase { "AllOfTheTag", 10, { 3, 3 }, 3, { 0, 1 } },
                       TagCase { "FramesOfAnEarlierConnectionAreLeftOut", 10, { 1, 1, 3, 3 }, 3, { 2, 3 } },
                       TagCase { "FramesOfALaterConnectionAreLeftOut", 10, { 3, 3, 5 }, 3, { 0, 1 } },
                       TagCase { "NoFrameOfTheTag", 10, { 1, 1 }, 3, {} },
                       TagCase { "NothingIsSentWhileNoConnectionIsUp", 10, { 3, 3 }, 4, {} },
                       // 70 bytes read first: the frames sent start at 90 and wrap around the end of the storage.
                       TagCase { "TheFramesSentWrapAfterThoseLeftOut", 70, { 1, 3, 3 }, 3, { 1, 2 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (FrameRing, TheNewestFrameIsRefusedWhenTheFramesOrTheBytesRunOut)
{
    // Three frames at most, 100 bytes at most: what waits stays, and room comes back on release.
    FrameRing ring (3, 100);

    EXPECT_TRUE (writeFrame (ring, frameBytes (10, 0)));
    EXPECT_TRUE (writeFrame (ring, frameBytes (10, 1)));
    EXPECT_TRUE (writeFrame (ring, frameBytes (10, 2)));
    EXPECT_FALSE (writeFrame (ring, frameBytes (10, 3))) << "a fourth frame";
    EXPECT_EQ (ring.getNumFrames(), 3);

    int numFrames = 0, numRuns = 0;
    readAll (ring, numFrames, numRuns);
    EXPECT_EQ (numFrames, 3);

    EXPECT_TRUE (writeFrame (ring, frameBytes (90, 4)));
    EXPECT_FALSE (writeFrame (ring, frameBytes (11, 5))) << "one byte more than is free";
    EXPECT_TRUE (writeFrame (ring, frameBytes (10, 6))) << "exactly what is free";
    EXPECT_FALSE (writeFrame (ring, frameBytes (101, 7))) << "more than the whole storage";

    const auto bytes = readAll (ring, numFrames, numRuns);
    auto expected = frameBytes (90, 4);
    const auto last = frameBytes (10, 6);
    expected.insert (expected.end(), last.begin(), last.end());
    EXPECT_EQ (bytes, expected);
}

TEST (FrameRing, TakenFramesMakeRoomToWaitButKeepTheirBytesUntilReleased)
{
    // While the sending thread sends what it took, as many new frames may wait as before, as long
    // as the bytes last.
    FrameRing ring (2, 100);
    ASSERT_TRUE (writeFrame (ring, frameBytes (40, 0)));
    ASSERT_TRUE (writeFrame (ring, frameBytes (40, 1)));
    EXPECT_FALSE (writeFrame (ring, frameBytes (10, 2))) << "a third frame waiting";

    const auto sending = ring.take (defaultTag);
    EXPECT_EQ (sending.numFrames, 2);
    EXPECT_EQ (ring.getNumFrames(), 0);

    EXPECT_TRUE (writeFrame (ring, frameBytes (20, 3)));
    EXPECT_FALSE (writeFrame (ring, frameBytes (1, 4))) << "no byte left while the taken frames are sent";

    ring.release (sending);
    EXPECT_TRUE (writeFrame (ring, frameBytes (20, 5)));

    int numFrames = 0, numRuns = 0;
    auto expected = frameBytes (20, 3);
    const auto last = frameBytes (20, 5);
    expected.insert (expected.end(), last.begin(), last.end());
    EXPECT_EQ (readAll (ring, numFrames, numRuns), expected);
}

TEST (FrameRing, AFrameBegunButNotCommittedIsNotSeen)
{
    FrameRing ring (4, 100);
    ASSERT_TRUE (writeFrame (ring, frameBytes (10, 0)));

    auto room = ring.beginFrame (20);
    ASSERT_EQ (room.getSize(), 20u);
    const Bytes zeros (20);
    room.write (zeros.data(), zeros.size());

    const auto ready = ring.take (defaultTag);
    EXPECT_EQ (ready.numFrames, 1);
    EXPECT_EQ (ready.getNumBytesToSend(), 10u);
}

TEST (FrameRing, AWriterAndAReaderOnTwoThreadsPassEveryFrameWholeAndInOrder)
{
    // Under ThreadSanitizer this is also the check that the two sides share nothing unguarded.
    constexpr int numFrames = 20000;
    FrameRing ring (100, 4000);
    Bytes received;
    Bytes expected;

    for (auto i = 0; i < numFrames; ++i)
    {
        const auto frame = frameBytes ((size_t) (1 + i % 97), i);
        expected.insert (expected.end(), frame.begin(), frame.end());
    }

    std::thread writer ([&] {
        for (auto i = 0; i < numFrames;)
            if (writeFrame (ring, frameBytes ((size_t) (1 + i % 97), i)))
                ++i;
            else
                std::this_thread::yield();
    });

    int numRead = 0;

    while (numRead < numFrames)
    {
        int framesNow = 0, runs = 0;
        const auto bytes = readAll (ring, framesNow, runs);
        received.insert (received.end(), bytes.begin(), bytes.end());
        numRead += framesNow;

        if (framesNow == 0)
            std::this_thread::yield();
    }

    writer.join();
    EXPECT_EQ (received, expected);
}
