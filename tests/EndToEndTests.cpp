// End-to-end: the headless host loads the real bundle as a DAW does, and the plug-in's link
// streams to the real receiver, on a loopback port the test chooses (never the desktop
// application's port). What the receiver records must be sample-exact to what was played.
//
// The link drops audio until it has connected, which happens in the background after the host
// activates the plug-in. So every input starts with a stretch of silence played in real time:
// the receiver's recording must equal the input from some point inside that silence on.

#include "support/BuiltPrograms.h"
#include "EndToEndStreaming.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    namespace fs = std::filesystem;

    // The host is launched with DISPLAY set to noDisplay, so that it needs no screen.
    const ProgramLauncher hostProgram { BuiltPrograms::hostPath, {}, { { "DISPLAY", noDisplay } } };
    const ProgramLauncher receiverProgram { BuiltPrograms::receiverPath, {}, {} };
    const fs::path bundlePath { BuiltPrograms::bundlePath };

    // The link has to connect within this stretch, or the start of the signal would be lost. At
    // 48000 Hz it is 14400 samples.
    constexpr double leadingSilenceSeconds = 0.3;
    constexpr double baseHz = 220.0;

    std::vector<std::vector<float>> makeInput (int numChannels, int rate, int leadingSilence, int signalLength)
    {
        return makeEndToEndSignal (numChannels, rate, leadingSilence, signalLength, baseHz);
    }

    // One row of the table below: how the host is set up and fed, and the rate the receiver should
    // be told.
    struct StreamCase
    {
        // Becomes part of the test's name, so it must be unique in the table and made of letters
        // and digits.
        const char* name;
        LayoutAndSwitches setup;
        int rate;
        std::vector<std::string> blockArguments;
        int blockSize;         // the longest block, to size the leading silence
        int expectedRateField; // what travels in the 16-bit field
    };

    // Lets GoogleTest print a case by its name; without it, the raw bytes of the struct would be
    // shown.
    std::ostream& operator<< (std::ostream& stream, const StreamCase& c) { return stream << c.name; }
}

//==============================================================================
class EndToEndStreaming : public ::testing::TestWithParam<StreamCase>
{};

TEST_P (EndToEndStreaming, WhatTheReceiverRecordsIsSampleExactToWhatWasPlayed)
{
    const auto& c = GetParam();
    // Long blocks need more than the fixed time, so the silence spans at least two of them: 70000
    // samples per block give 140000, while 512 at 48000 Hz stays at 14400.
    const auto leadingSilence = std::max ((int) (leadingSilenceSeconds * c.rate), 2 * c.blockSize);

    expectStreamsSampleExact (hostProgram, receiverProgram, bundlePath,
                              { c.setup, c.rate, leadingSilence, baseHz, c.blockArguments, c.expectedRateField });
}

// A rate above 65535 does not fit the 16-bit field and is expected to wrap: 96000 arrives as
// 30464, and 192000, which wraps twice, as 60928. The audio itself must still be exact in those
// cases.
INSTANTIATE_TEST_SUITE_P (
    Table, EndToEndStreaming,
    ::testing::Values (
        StreamCase { "Stereo512", { 2, 2, true, false }, 48000, { "--block", "512" }, 512, 48000 },
        StreamCase { "StereoPassthroughOff", { 2, 2, false, false }, 48000, { "--block", "512" }, 512, 48000 },
        StreamCase { "Mono64", { 1, 2, true, false }, 44100, { "--block", "64" }, 64, 44100 },
        StreamCase { "SixChannelsSendTwo", { 6, 2, true, false }, 48000, { "--block", "256" }, 256, 48000 },
        StreamCase {
            "VaryingBlocks", { 2, 2, false, false }, 48000, { "--block-sizes", "32,480,1,4096" }, 4096, 48000 },
        StreamCase { "BlockOver65536", { 2, 2, true, false }, 48000, { "--block", "70000" }, 70000, 48000 },
        StreamCase { "Rate96kWraps", { 2, 2, true, false }, 96000, { "--block", "512" }, 512, 96000 - 65536 },
        StreamCase { "Rate192kWraps", { 2, 1, true, false }, 192000, { "--block", "1024" }, 1024, 192000 - 131072 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (EndToEnd, ZeroSampleBlocksArriveAsFramesWithoutAudio)
{
    TemporaryFolder folder ("tambrello-e2e");
    RefusingPort port;
    // Frees the port so that the receiver can bind the same number.
    port.release();
    ReceiverProcess receiver (receiverProgram, port.getPort(), folder.path);
    ASSERT_TRUE (receiver.isListening());

    HostProcess host (hostProgram, bundlePath, port.getPort(), { "--tone", "440", "--block", "0" });
    ASSERT_TRUE (host.waitUntilReady());
    // The host holds back its blocks until go(), so waiting for the connection first keeps them
    // from being dropped.
    ASSERT_TRUE (receiver.waitForConnection());
    host.go();
    ASSERT_EQ (host.process.finish().exitCode, 0);

    // Stopped only after the host has finished, so that the output covers the whole run.
    const auto receiverRun = receiver.stop();
    EXPECT_EQ (receiverRun.out.find ("framing error"), std::string::npos) << receiverRun.out;
    EXPECT_NE (receiverRun.out.find ("without audio"), std::string::npos) << receiverRun.out;
    EXPECT_FALSE (fs::exists (folder.path / "connection-1.wav")) << "blocks of no samples carry no audio";
}

TEST (EndToEnd, AReceiverStartedAfterThePluginIsFoundWithinARetry)
{
    TemporaryFolder folder ("tambrello-e2e");
    // Half a second of silence, 24000 samples, followed by a signal of the same length.
    const auto input = makeInput (2, 48000, 48000 / 2, 24000);
    writeWav (folder.path / "input.wav", input, 48000, false);

    // Held until the host is ready, so that the link's first attempts to connect fail.
    RefusingPort port;
    HostProcess host (hostProgram, bundlePath, port.getPort(),
                      { "--input", (folder.path / "input.wav").string(), "--block", "512" });
    ASSERT_TRUE (host.waitUntilReady());

    // The link has been failing to connect; a receiver appears.
    port.release();
    const auto started = Clock::now();
    ReceiverProcess receiver (receiverProgram, port.getPort(), folder.path);
    ASSERT_TRUE (receiver.isListening()) << receiver.process.finish().err;
    ASSERT_TRUE (receiver.waitForConnection());
    // The time is printed but not checked, since it depends on the machine.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - started).count();
    std::cout << "connected " << waited << " ms after the receiver started (one retry is 300 ms)" << std::endl;

    host.go();
    ASSERT_EQ (host.process.finish().exitCode, 0);
    ASSERT_EQ (receiver.stop().exitCode, 0);

    const auto recorded = readFloatWav (folder.path / "connection-1.wav");
    ASSERT_TRUE (recorded.has_value());
    // The recording may start anywhere within the silence, but from there on it must equal the
    // input.
    EXPECT_TRUE (offsetOfRecording (*recorded, input, 48000 / 2).has_value());
}

namespace
{
    /** Which blocks of the input a recording holds, as runs ("recorded 0-5: input 27-32"), so that a
        recording that is not one stretch shows where it jumps. A block found nowhere is shown as "?".
    */
    template <typename Recording>
    std::string describeBlocksOfInput (const Recording& recorded, const std::vector<std::vector<float>>& input,
                                       int block)
    {
        // Whole blocks only: a shorter remainder at the end is left out of the description.
        const auto numBlocks = recorded.numSamples() / (size_t) block;
        const auto numInputBlocks = input[0].size() / (size_t) block;

        // Compares only the channels that both sides have and stops at the first one that differs.
        const auto isInputBlock = [&] (size_t b, size_t i) {
            auto same = true;

            for (size_t c = 0; c < recorded.channels.size() && c < input.size() && same; ++c)
                same = std::equal (recorded.channels[c].begin() + (long) (b * (size_t) block),
                                   recorded.channels[c].begin() + (long) ((b + 1) * (size_t) block),
                                   input[c].begin() + (long) (i * (size_t) block),
                                   [] (float x, float y) { return sameBits (x, y); });
            return same;
        };

        // The block that follows on from the previous one comes first, since silent blocks are alike.
        const auto inputBlockOf = [&] (size_t b, long previousInputBlock) -> long {
            if (previousInputBlock >= 0 && (size_t) previousInputBlock + 1 < numInputBlocks
                && isInputBlock (b, (size_t) previousInputBlock + 1))
                return previousInputBlock + 1;

            // Takes the earliest match, so after a jump a silent block is reported as the first
            // silent block of the input, wherever it really came from.
            for (size_t i = 0; i < numInputBlocks; ++i)
                if (isInputBlock (b, i))
                    return (long) i;

            return -1;
        };

        std::string runs;
        size_t runStart = 0;
        // The -1 means that no block came before, which sends the first lookup straight to the
        // full search. An empty recording starts no run at all.
        long runInputStart = numBlocks > 0 ? inputBlockOf (0, -1) : -1, previous = runInputStart;

        // The end is exclusive. It reads the run's start and the previous block as they stand, so
        // it must be called before any of them moves on.
        const auto closeRun = [&] (size_t end) {
            runs += "recorded blocks " + std::to_string (runStart) + "-" + std::to_string (end - 1) + ": input "
                    + (runInputStart < 0 ? std::string ("?")
                                         : std::to_string (runInputStart) + "-" + std::to_string (previous))
                    + "; ";
        };

        for (size_t b = 1; b < numBlocks; ++b)
        {
            const auto current = inputBlockOf (b, previous);

            // A block that was not found always gets a run of its own. Recorded blocks matching
            // input 27, 28 and 40 give "0-1: input 27-28" and "2-2: input 40-40".
            if (current < 0 || previous < 0 || current != previous + 1)
            {
                closeRun (b);
                runStart = b;
                runInputStart = current;
            }

            previous = current;
        }

        // The last run is still open when the loop ends.
        if (numBlocks > 0)
            closeRun (numBlocks);

        return runs + "of " + std::to_string (numInputBlocks) + " input blocks";
    }
}

TEST (EndToEnd, ARestartedReceiverIsReconnectedAndGetsTheAudioFromThenOn)
{
    TemporaryFolder folder ("tambrello-e2e");
    // Blocks of 10 ms. The input lasts 3.5 s, or 350 blocks, and must still be playing when the
    // second receiver has connected.
    constexpr int rate = 48000, block = 480;
    const auto input = makeInput (2, rate, rate / 2, 3 * rate);
    writeWav (folder.path / "input.wav", input, rate, false);
    // Each receiver names its first recording connection-1.wav, so they need separate folders.
    fs::create_directories (folder.path / "first");
    fs::create_directories (folder.path / "second");

    RefusingPort port;
    port.release();
    // Held by pointer so that it can be destroyed before its successor takes the port.
    auto first = std::make_unique<ReceiverProcess> (receiverProgram, port.getPort(), folder.path / "first");
    ASSERT_TRUE (first->isListening());

    HostProcess host (hostProgram, bundlePath, port.getPort(),
                      { "--input", (folder.path / "input.wav").string(), "--block", std::to_string (block) });
    ASSERT_TRUE (host.waitUntilReady());
    ASSERT_TRUE (first->waitForConnection());
    host.go();

    // Once audio has arrived, the receiver quits and a new one takes the port.
    ASSERT_TRUE (first->process.waitForText ("writing connection-1.wav"));
    ASSERT_EQ (first->stop().exitCode, 0);
    first.reset();

    ReceiverProcess second (receiverProgram, port.getPort(), folder.path / "second");
    ASSERT_TRUE (second.isListening());
    ASSERT_TRUE (second.waitForConnection()) << "the link did not reconnect";

    ASSERT_EQ (host.process.finish().exitCode, 0);
    ASSERT_EQ (second.stop().exitCode, 0);

    // Each recording is one stretch of the input, whole blocks, sample-exact.
    for (const auto* name : { "first", "second" })
    {
        const auto recorded = readFloatWav (folder.path / name / "connection-1.wav");
        ASSERT_TRUE (recorded.has_value()) << name;
        // An empty recording would match at offset 0 and pass the comparison below.
        ASSERT_GT (recorded->numSamples(), 0u) << name;

        const auto& firstChannel = recorded->channels[0];
        auto found = false;

        // Steps by whole blocks, because the link loses audio in whole blocks and a recording must
        // therefore begin at a block's edge. A recording longer than the input never enters the
        // loop and counts as not found.
        for (size_t offset = 0; offset + firstChannel.size() <= input[0].size() && ! found; offset += block)
        {
            found = true;

            // Both channels must match at the same offset.
            for (size_t c = 0; c < 2 && found; ++c)
                found =
                    std::equal (recorded->channels[c].begin(), recorded->channels[c].end(),
                                input[c].begin() + (long) offset, [] (float a, float b) { return sameBits (a, b); });
        }

        // The description is built only if the check fails, so its search costs nothing in a
        // passing run.
        EXPECT_TRUE (found) << name << ": " << recorded->numSamples()
                            << " samples that are not one stretch of the input; "
                            << describeBlocksOfInput (*recorded, input, block);
    }
}
