/*
 * Checks the bytes of an audio message: a 14-byte header, then the 32-bit float samples, one
 * channel after the other. Each table case writes a numbered block into two pieces of memory, cut
 * at several places, and compares the joined bytes with the same block written in one run. That
 * run is then held against a hand-worked header and the block's own samples, which ties both ways
 * of writing to fixed values. A second table checks the size calculation alone.
 */
#include "link/WireFormat.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
    struct MessageCase
    {
        // Becomes part of the test's name, so it must be unique in the table and hold only
        // letters, digits and underscores.
        const char* name;
        int channels, samples, rate;
        std::vector<juce::uint8> expectedHeader; // the 14 header bytes, worked out by hand
    };

    std::vector<juce::uint8> encodedAsOneRun (const juce::AudioBuffer<float>& block, int rate)
    {
        std::vector<juce::uint8> bytes (AudioMessage::getSize (block.getNumChannels(), block.getNumSamples()));
        SplitSpan room (bytes.data(), bytes.size());
        AudioMessage::write (block, block.getNumChannels(), 0, block.getNumSamples(), rate, room);
        return bytes;
    }

    std::vector<juce::uint8> headerOf (const std::vector<juce::uint8>& message)
    {
        // A message shorter than 14 bytes gives a shorter header, which fails the comparison
        // instead of reading past the end.
        return { message.begin(), message.begin() + (std::ptrdiff_t) juce::jmin ((size_t) 14, message.size()) };
    }
}

class AudioMessageShapes : public ::testing::TestWithParam<MessageCase>
{};

TEST_P (AudioMessageShapes, HeaderAndPlanarSamplesAreLaidOutForTheReceiver)
{
    const auto& c = GetParam();
    const auto block = makeNumberedBlock (c.channels, c.samples);
    const auto sentChannels = juce::jmin (c.channels, 2);
    const auto expectedSize = 14u + 4u * (size_t) sentChannels * (size_t) c.samples;
    ASSERT_EQ (AudioMessage::getSize (c.channels, c.samples), expectedSize);

    // Written into memory that held other bytes, as the link's ring is, and cut in two where a ring
    // wraps (inside the header, inside the samples, or not at all), the message zeroes its reserved
    // bytes (the expected header says so) and touches nothing beyond its room.
    for (const auto cut : { expectedSize, (size_t) 5, expectedSize / 2 + 1 })
    {
        SCOPED_TRACE (::testing::Message() << "cut after " << cut << " bytes");
        const auto firstSize = juce::jmin (cut, expectedSize);
        // The extra byte in each piece is a guard, and keeps second non-empty when the cut leaves
        // it no room. For 2 x 512 samples the size is 4110 and the last cut 2056, which is 2042
        // bytes into the samples and so in the middle of a float.
        std::vector<juce::uint8> first (firstSize + 1, 0xA5), second (expectedSize - firstSize + 1, 0xA5);

        SplitSpan room (first.data(), firstSize, second.data(), second.size() - 1);
        AudioMessage::write (block, c.channels, 0, c.samples, c.rate, room);

        EXPECT_EQ (room.getNumWritten(), expectedSize);
        EXPECT_EQ (first.back(), 0xA5);
        EXPECT_EQ (second.back(), 0xA5);

        std::vector<juce::uint8> joined (first.begin(), first.end() - 1);
        joined.insert (joined.end(), second.begin(), second.end() - 1);
        // The single run went into zeroed memory and the pieces into 0xA5, so a byte that write()
        // skips differs here.
        EXPECT_EQ (joined, encodedAsOneRun (block, c.rate));
    }

    auto bytes = encodedAsOneRun (block, c.rate);
    EXPECT_EQ (headerOf (bytes), c.expectedHeader);

    for (auto channel = 0; channel < sentChannels; ++channel)
        EXPECT_EQ (channelOfMessage (bytes, channel, c.samples),
                   std::vector<float> (block.getReadPointer (channel), block.getReadPointer (channel) + c.samples))
            << "channel " << channel;
}

// Sample count and rate keep their low 16 bits, low byte first: 48000 is 0xBB80, so 0x80, 0xBB;
// 88200 - 65536 = 22664 is 0x5888, so 0x88, 0x58. A block of 66048 samples says 512 in its header,
// yet its payload holds them all.
INSTANTIATE_TEST_SUITE_P (
    Table, AudioMessageShapes,
    ::testing::Values (
        MessageCase { "Stereo512At48k", 2, 512, 48000, { 0xB0, 2, 0x00, 0x02, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0 } },
        MessageCase { "Mono256At44k1", 1, 256, 44100, { 0xB0, 1, 0x00, 0x01, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0 } },
        MessageCase { "NoChannels", 0, 512, 48000, { 0xB0, 0, 0x00, 0x02, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0 } },
        MessageCase { "NoSamples", 2, 0, 48000, { 0xB0, 2, 0x00, 0x00, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0 } },
        MessageCase { "SixChannelsSendTwo", 6, 64, 48000, { 0xB0, 2, 0x40, 0x00, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0 } },
        MessageCase {
            "RateWrapsAbove65535", 2, 64, 65536 + 48000, { 0xB0, 2, 0x40, 0x00, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0 } },
        MessageCase { "Rate88200Wraps", 1, 16, 88200, { 0xB0, 1, 0x10, 0x00, 0x88, 0x58, 0, 0, 0, 0, 0, 0, 0, 0 } },
        MessageCase {
            "BlockOver65536", 2, 65536 + 512, 48000, { 0xB0, 2, 0x00, 0x02, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (AudioMessage, SizeCountsTheHeaderAndAtMostTwoChannels)
{
    struct SizeCase
    {
        int channels, samples;
        size_t expected;
    };

    // Channels past the second add nothing: 8 x 3 gives 14 + 4 * 2 * 3 = 38.
    for (const auto& c : { SizeCase { 0, 100, 14 }, { 1, 256, 1038 }, { 2, 512, 4110 }, { 8, 3, 38 }, { 2, 0, 14 } })
        EXPECT_EQ (AudioMessage::getSize (c.channels, c.samples), c.expected) << c.channels << " x " << c.samples;
}
