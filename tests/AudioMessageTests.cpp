#include "link/AudioMessage.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
    struct MessageCase
    {
        const char* name;
        int channels, samples, rate;
        std::vector<juce::uint8> expectedHeader;   // the 14 header bytes, worked out by hand
    };

    std::vector<juce::uint8> headerOf (const juce::MemoryBlock& message)
    {
        auto* bytes = static_cast<const juce::uint8*> (message.getData());
        return { bytes, bytes + juce::jmin ((size_t) 14, message.getSize()) };
    }
}

class AudioMessageShapes  : public ::testing::TestWithParam<MessageCase> {};

TEST_P (AudioMessageShapes, HeaderAndPlanarSamplesAreLaidOutForTheReceiver)
{
    const auto& c = GetParam();
    const auto block = makeNumberedBlock (c.channels, c.samples);
    const auto message = AudioMessage::encode (block, c.rate);

    const auto sentChannels = juce::jmin (c.channels, 2);
    ASSERT_EQ (message.getSize(), 14u + 4u * (size_t) sentChannels * (size_t) c.samples);
    EXPECT_EQ (headerOf (message), c.expectedHeader);

    std::vector<juce::uint8> bytes ((const juce::uint8*) message.getData(),
                                    (const juce::uint8*) message.getData() + message.getSize());

    for (auto channel = 0; channel < sentChannels; ++channel)
        EXPECT_EQ (channelOfMessage (bytes, channel, c.samples),
                   std::vector<float> (block.getReadPointer (channel), block.getReadPointer (channel) + c.samples))
            << "channel " << channel;

    // Written into memory that held other bytes, as the link's reused send buffer does, the
    // message comes out the same (reserved bytes zeroed) and nothing beyond it is touched.
    std::vector<juce::uint8> reused (message.getSize() + 1, 0xA5);
    AudioMessage::encodeInto (block, c.rate, reused.data());
    EXPECT_EQ (std::vector<juce::uint8> (reused.begin(), reused.end() - 1), bytes);
    EXPECT_EQ (reused.back(), 0xA5);
}

INSTANTIATE_TEST_SUITE_P (Table, AudioMessageShapes, ::testing::Values (
    MessageCase { "Stereo512At48k", 2, 512, 48000,         { 0xB0, 2, 0x00, 0x02, 0x80, 0xBB, 0,0,0,0,0,0,0,0 } },
    MessageCase { "Mono256At44k1",  1, 256, 44100,         { 0xB0, 1, 0x00, 0x01, 0x44, 0xAC, 0,0,0,0,0,0,0,0 } },
    MessageCase { "NoChannels",     0, 512, 48000,         { 0xB0, 0, 0x00, 0x02, 0x80, 0xBB, 0,0,0,0,0,0,0,0 } },
    MessageCase { "NoSamples",      2, 0,   48000,         { 0xB0, 2, 0x00, 0x00, 0x80, 0xBB, 0,0,0,0,0,0,0,0 } },
    MessageCase { "SixChannelsSendTwo", 6, 64, 48000,      { 0xB0, 2, 0x40, 0x00, 0x80, 0xBB, 0,0,0,0,0,0,0,0 } },
    MessageCase { "RateWrapsAbove65535", 2, 64, 65536 + 48000, { 0xB0, 2, 0x40, 0x00, 0x80, 0xBB, 0,0,0,0,0,0,0,0 } },
    MessageCase { "Rate88200Wraps", 1, 16, 88200,          { 0xB0, 1, 0x10, 0x00, 0x88, 0x58, 0,0,0,0,0,0,0,0 } },
    MessageCase { "BlockOver65536", 2, 65536 + 512, 48000, { 0xB0, 2, 0x00, 0x02, 0x80, 0xBB, 0,0,0,0,0,0,0,0 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (AudioMessage, SizeMatchesTheEncodedLength)
{
    for (auto [channels, samples] : { std::pair { 0, 100 }, { 1, 256 }, { 2, 512 }, { 8, 3 }, { 2, 0 } })
        EXPECT_EQ (AudioMessage::getSize (channels, samples),
                   AudioMessage::encode (juce::AudioBuffer<float> (channels, samples), 48000).getSize());

    EXPECT_EQ (AudioMessage::getSize (1, 256), 1038u);
    EXPECT_EQ (AudioMessage::getSize (2, 512), 4110u);
}
