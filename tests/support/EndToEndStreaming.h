#pragma once

#include "EndToEndPrograms.h"
#include "EndToEndSignal.h"
#include "FloatWav.h"
#include "LayoutAndSwitches.h"
#include "LoopbackPorts.h"
#include "ReceiverOutputChecks.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

//==============================================================================
/** One host run streaming a WAV file through the plug-in to the receiver. */
struct StreamingRun
{
    LayoutAndSwitches setup; // the host's layout and passthrough switch; bypass off
    int rate;
    int leadingSilence;                      // samples played before the signal, while the link connects
    double baseHz;                           // of the test signal (makeEndToEndSignal)
    std::vector<std::string> blockArguments; // how the host cuts the file into blocks
    int expectedRateField;                   // what travels in the message's 16-bit rate field
    int maxConnections = 1; // more for a host that makes the plug-in anew before it plays (LV2 in JUCE's hosting)
};

/** Plays the run's input through the host and checks what came out on both sides: the receiver
    recorded one clean connection whose audio is sample-exact to the first two input channels from
    some point inside the leading silence on, and the host's own output follows the layout and
    switch (LayoutAndSwitches.h).
*/
inline void expectStreamsSampleExact (const ProgramLauncher& hostLauncher, const ProgramLauncher& receiverLauncher,
                                      const std::filesystem::path& bundle, const StreamingRun& run)
{
    const auto& setup = run.setup;
    ASSERT_FALSE (setup.bypass) << "a bypassed plug-in streams nothing";
    TemporaryFolder folder ("tambrello-e2e");

    const auto input = makeEndToEndSignal (setup.inputs, run.rate, run.leadingSilence, run.rate / 2 + 1234, run.baseHz);
    writeWav (folder.path / "input.wav", input, (uint32_t) run.rate, false);
    std::filesystem::create_directories (folder.path / "received");

    RefusingPort port;
    port.release();
    ReceiverProcess receiver (receiverLauncher, port.getPort(), folder.path / "received");
    ASSERT_TRUE (receiver.isListening()) << receiver.process.outputSoFar() << receiver.process.errorSoFar();

    std::vector<std::string> arguments {
        "--input",       hostLauncher.pathFor (folder.path / "input.wav"),
        "--layout",      std::to_string (setup.inputs) + ":" + std::to_string (setup.outputs),
        "--rate",        std::to_string (run.rate),
        "--passthrough", setup.passthrough ? "on" : "off",
        "--output",      hostLauncher.pathFor (folder.path / "output.wav")
    };
    arguments.insert (arguments.end(), run.blockArguments.begin(), run.blockArguments.end());

    HostProcess host (hostLauncher, bundle, port.getPort(), arguments);
    ASSERT_TRUE (host.waitUntilReady()) << host.process.finish().err;
    ASSERT_TRUE (receiver.waitForConnection()) << receiver.process.outputSoFar();
    host.go();

    const auto hostRun = host.process.finish();
    ASSERT_EQ (hostRun.exitCode, 0) << hostRun.err;

    const auto receiverRun = receiver.stop();
    ASSERT_EQ (receiverRun.exitCode, 0) << receiverRun.err;
    auto connection = 1;

    if (run.maxConnections == 1)
        expectOneCleanConnection (receiverRun.out, run.rate, run.expectedRateField);
    else
        connection = expectCleanConnectionsAudioOnTheLast (receiverRun.out, run.maxConnections);

    const auto recorded =
        readFloatWav (folder.path / "received" / ("connection-" + std::to_string (connection) + ".wav"));
    ASSERT_TRUE (recorded.has_value());
    EXPECT_EQ (recorded->numChannels, std::min (setup.inputs, 2));
    EXPECT_EQ (recorded->sampleRate, (uint32_t) run.rate);

    const std::vector<std::vector<float>> sentChannels (input.begin(), input.begin() + recorded->numChannels);
    EXPECT_TRUE (offsetOfRecording (*recorded, sentChannels, (size_t) run.leadingSilence).has_value())
        << "recorded " << recorded->numSamples() << " samples of " << input.front().size();

    // The host's own output follows the layout and the passthrough switch, whatever reaches the receiver.
    const auto output = readFloatWav (folder.path / "output.wav");
    ASSERT_TRUE (output.has_value());
    ASSERT_EQ (output->numChannels, setup.outputs);

    const std::vector<float> silence (input.front().size(), 0.0f);

    for (int channel = 0; channel < setup.outputs; ++channel)
    {
        const auto source = sourceOfOutput (setup, channel);
        const auto& expected = source == silentOutput ? silence : input[(size_t) source];
        EXPECT_EQ (firstMismatch (output->channels[(size_t) channel], expected), "")
            << "host output channel " << channel;
    }
}
