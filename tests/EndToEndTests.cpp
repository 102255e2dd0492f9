// End-to-end: the headless host loads the real bundle as a DAW does, and the plug-in's link
// streams to the real receiver, on a loopback port the test chooses (never the desktop
// application's port). What the receiver records must be sample-exact to what was played.
//
// The link drops audio until it has connected, which happens in the background after the host
// activates the plug-in. So every input starts with a stretch of silence played in real time:
// the receiver's recording must equal the input from some point inside that silence on.

#include "ChildProcess.h"
#include "EndToEndSignal.h"
#include "FloatWav.h"
#include "LoopbackPorts.h"
#include "ReceiverOutputChecks.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

namespace
{
    namespace fs = std::filesystem;

    const std::string hostPath     = TAMBRELLO_HOST_PATH;
    const std::string receiverPath = TAMBRELLO_RECEIVER_PATH;
    const std::string bundlePath   = TAMBRELLO_E2E_BUNDLE;

    constexpr double leadingSilenceSeconds = 0.3;

    std::vector<std::vector<float>> makeInput (int numChannels, int rate, int leadingSilence, int signalLength)
    {
        return makeEndToEndSignal (numChannels, rate, leadingSilence, signalLength, 220.0);
    }

    /** The receiver as a child process listening on a loopback port. */
    struct Receiver
    {
        Receiver (int port, const fs::path& folder)
            : process (receiverPath, { "--port", std::to_string (port), "--out", folder.string() })
        {
        }

        bool isListening()          { return process.waitForText ("listening on 127.0.0.1:"); }
        bool waitForConnection (int n = 1)
        {
            return process.waitForText ("connection " + std::to_string (n) + " opened");
        }

        RunResult stop()
        {
            process.sendSignal (SIGINT);
            return process.finish();
        }

        ChildProcess process;
    };

    /** The host playing a WAV file through the plug-in once it is told to go. */
    struct Host
    {
        Host (int linkPort, std::vector<std::string> arguments)
            : process (hostPath, withPlugin (std::move (arguments)),
                       { { "TAMBRELLO_LINK_PORT", std::to_string (linkPort) }, { "DISPLAY", std::nullopt } })
        {
        }

        static std::vector<std::string> withPlugin (std::vector<std::string> arguments)
        {
            arguments.insert (arguments.begin(), { "--plugin", bundlePath, "--wait-for-go", "--realtime", "--hold-ms", "300" });
            return arguments;
        }

        bool waitUntilReady()   { return process.waitForLine ("ready"); }
        void go()               { process.writeToStdin ("go\n"); }

        ChildProcess process;
    };


    struct StreamCase
    {
        const char* name;
        std::string layout;
        int inputChannels;
        int rate;
        std::vector<std::string> blockArguments;
        int blockSize;          // the longest block, to size the leading silence
        std::string passthrough;
        int expectedRateField;  // what travels in the 16-bit field
    };

    std::ostream& operator<< (std::ostream& stream, const StreamCase& c)   { return stream << c.name; }
}

//==============================================================================
class EndToEndStreaming  : public ::testing::TestWithParam<StreamCase> {};

TEST_P (EndToEndStreaming, WhatTheReceiverRecordsIsSampleExactToWhatWasPlayed)
{
    const auto& c = GetParam();
    TemporaryFolder folder ("tambrello-e2e");

    const auto leadingSilence = std::max ((int) (leadingSilenceSeconds * c.rate), 2 * c.blockSize);
    const auto input = makeInput (c.inputChannels, c.rate, leadingSilence, c.rate / 2 + 1234);
    writeWav (folder.path / "input.wav", input, (uint32_t) c.rate, false);

    RefusingPort port;
    port.release();
    Receiver receiver (port.getPort(), folder.path / "received");
    fs::create_directories (folder.path / "received");
    ASSERT_TRUE (receiver.isListening()) << receiver.process.outputSoFar();

    std::vector<std::string> arguments { "--input", (folder.path / "input.wav").string(), "--layout", c.layout,
                                         "--rate", std::to_string (c.rate), "--passthrough", c.passthrough,
                                         "--output", (folder.path / "output.wav").string() };
    arguments.insert (arguments.end(), c.blockArguments.begin(), c.blockArguments.end());

    Host host (port.getPort(), arguments);
    ASSERT_TRUE (host.waitUntilReady()) << host.process.finish().err;
    ASSERT_TRUE (receiver.waitForConnection()) << receiver.process.outputSoFar();
    host.go();

    const auto hostRun = host.process.finish();
    ASSERT_EQ (hostRun.exitCode, 0) << hostRun.err;

    const auto receiverRun = receiver.stop();
    ASSERT_EQ (receiverRun.exitCode, 0) << receiverRun.err;
    expectOneCleanConnection (receiverRun.out, c.rate, c.expectedRateField);

    const auto recorded = readFloatWav (folder.path / "received" / "connection-1.wav");
    ASSERT_TRUE (recorded.has_value());
    EXPECT_EQ (recorded->numChannels, std::min (c.inputChannels, 2));
    EXPECT_EQ (recorded->sampleRate, (uint32_t) c.rate);

    const std::vector<std::vector<float>> sentChannels (input.begin(), input.begin() + recorded->numChannels);
    EXPECT_TRUE (offsetOfRecording (*recorded, sentChannels, (size_t) leadingSilence).has_value())
        << "recorded " << recorded->numSamples() << " samples of " << input.front().size();

    // The host's own output follows the passthrough switch, whatever reaches the receiver.
    const auto output = readFloatWav (folder.path / "output.wav");
    ASSERT_TRUE (output.has_value());

    for (size_t channel = 0; channel < output->channels.size(); ++channel)
    {
        const auto passes = c.passthrough == "on" && channel < (size_t) c.inputChannels;
        const auto expected = passes ? input[channel] : std::vector<float> (input.front().size(), 0.0f);
        EXPECT_EQ (firstMismatch (output->channels[channel], expected), "") << "host output channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, EndToEndStreaming, ::testing::Values (
    StreamCase { "Stereo512",            "2:2", 2, 48000,  { "--block", "512" },                 512,   "on",  48000 },
    StreamCase { "StereoPassthroughOff", "2:2", 2, 48000,  { "--block", "512" },                 512,   "off", 48000 },
    StreamCase { "Mono64",               "1:2", 1, 44100,  { "--block", "64" },                  64,    "on",  44100 },
    StreamCase { "SixChannelsSendTwo",   "6:2", 6, 48000,  { "--block", "256" },                 256,   "on",  48000 },
    StreamCase { "VaryingBlocks",        "2:2", 2, 48000,  { "--block-sizes", "32,480,1,4096" }, 4096,  "off", 48000 },
    StreamCase { "BlockOver65536",       "2:2", 2, 48000,  { "--block", "70000" },               70000, "on",  48000 },
    StreamCase { "Rate96kWraps",         "2:2", 2, 96000,  { "--block", "512" },                 512,   "on",  96000 - 65536 },
    StreamCase { "Rate192kWraps",        "2:1", 2, 192000, { "--block", "1024" },                1024,  "on",  192000 - 131072 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST (EndToEnd, ZeroSampleBlocksArriveAsFramesWithoutAudio)
{
    TemporaryFolder folder ("tambrello-e2e");
    RefusingPort port;
    port.release();
    Receiver receiver (port.getPort(), folder.path);
    ASSERT_TRUE (receiver.isListening());

    Host host (port.getPort(), { "--tone", "440", "--block", "0" });
    ASSERT_TRUE (host.waitUntilReady());
    ASSERT_TRUE (receiver.waitForConnection());
    host.go();
    ASSERT_EQ (host.process.finish().exitCode, 0);

    const auto receiverRun = receiver.stop();
    EXPECT_EQ (receiverRun.out.find ("framing error"), std::string::npos) << receiverRun.out;
    EXPECT_NE (receiverRun.out.find ("without audio"), std::string::npos) << receiverRun.out;
    EXPECT_FALSE (fs::exists (folder.path / "connection-1.wav")) << "blocks of no samples carry no audio";
}

TEST (EndToEnd, AReceiverStartedAfterThePluginIsFoundWithinARetry)
{
    TemporaryFolder folder ("tambrello-e2e");
    const auto input = makeInput (2, 48000, 48000 / 2, 24000);
    writeWav (folder.path / "input.wav", input, 48000, false);

    RefusingPort port;
    Host host (port.getPort(), { "--input", (folder.path / "input.wav").string(), "--block", "512" });
    ASSERT_TRUE (host.waitUntilReady());

    // The link has been failing to connect; a receiver appears.
    port.release();
    const auto started = Clock::now();
    Receiver receiver (port.getPort(), folder.path);
    ASSERT_TRUE (receiver.isListening()) << receiver.process.finish().err;
    ASSERT_TRUE (receiver.waitForConnection());
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - started).count();
    std::cout << "connected " << waited << " ms after the receiver started (one retry is 300 ms)" << std::endl;

    host.go();
    ASSERT_EQ (host.process.finish().exitCode, 0);
    ASSERT_EQ (receiver.stop().exitCode, 0);

    const auto recorded = readFloatWav (folder.path / "connection-1.wav");
    ASSERT_TRUE (recorded.has_value());
    EXPECT_TRUE (offsetOfRecording (*recorded, input, 48000 / 2).has_value());
}

TEST (EndToEnd, ARestartedReceiverIsReconnectedAndGetsTheAudioFromThenOn)
{
    TemporaryFolder folder ("tambrello-e2e");
    constexpr int rate = 48000, block = 480;
    const auto input = makeInput (2, rate, rate / 2, 3 * rate);
    writeWav (folder.path / "input.wav", input, rate, false);
    fs::create_directories (folder.path / "first");
    fs::create_directories (folder.path / "second");

    RefusingPort port;
    port.release();
    auto first = std::make_unique<Receiver> (port.getPort(), folder.path / "first");
    ASSERT_TRUE (first->isListening());

    Host host (port.getPort(), { "--input", (folder.path / "input.wav").string(), "--block", std::to_string (block) });
    ASSERT_TRUE (host.waitUntilReady());
    ASSERT_TRUE (first->waitForConnection());
    host.go();

    // Once audio has arrived, the receiver quits and a new one takes the port.
    ASSERT_TRUE (first->process.waitForText ("writing connection-1.wav"));
    ASSERT_EQ (first->stop().exitCode, 0);
    first.reset();

    Receiver second (port.getPort(), folder.path / "second");
    ASSERT_TRUE (second.isListening());
    ASSERT_TRUE (second.waitForConnection()) << "the link did not reconnect";

    ASSERT_EQ (host.process.finish().exitCode, 0);
    ASSERT_EQ (second.stop().exitCode, 0);

    // Each recording is one stretch of the input, whole blocks, sample-exact.
    for (const auto* name : { "first", "second" })
    {
        const auto recorded = readFloatWav (folder.path / name / "connection-1.wav");
        ASSERT_TRUE (recorded.has_value()) << name;
        ASSERT_GT (recorded->numSamples(), 0u) << name;

        const auto& firstChannel = recorded->channels[0];
        auto found = false;

        for (size_t offset = 0; offset + firstChannel.size() <= input[0].size() && ! found; offset += block)
        {
            found = true;

            for (size_t c = 0; c < 2 && found; ++c)
                found = std::equal (recorded->channels[c].begin(), recorded->channels[c].end(), input[c].begin() + (long) offset,
                                    [] (float a, float b) { return sameBits (a, b); });
        }

        EXPECT_TRUE (found) << name << ": " << recorded->numSamples() << " samples that are not one stretch of the input";
    }
}
