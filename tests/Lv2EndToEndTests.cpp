// End to end with the LV2 bundle, in two hosts: the headless host (tools/host), which loads it
// through JUCE's LV2 hosting and runs the cases it runs for the VST3 bundle; and Debian's jalv, a
// real LV2 host, on a JACK server of the test's own (the dummy driver, a private server name),
// with a small JACK client of ours playing into it. Either way the plug-in's link streams to the
// real receiver on a loopback port the test chooses, and what the receiver records must be
// sample-exact to what was played.
//
// The plug-in's library is JUCE's, which opens an X display when it starts its message thread, and
// takes ":0.0" when DISPLAY is unset: these tests run on the tree's own Xvfb (NEEDS_DISPLAY) and
// pass its DISPLAY on to the hosts.

#include "support/BuiltPrograms.h"
#include "EditorPicture.h"
#include "EndToEndStreaming.h"
#include "LoopbackListener.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;

    const ProgramLauncher hostProgram { BuiltPrograms::hostPath, {}, {} };
    const ProgramLauncher receiverProgram { BuiltPrograms::receiverPath, {}, {} };
    const fs::path lv2Bundle { BuiltPrograms::lv2BundlePath };

    constexpr double baseHz = 220.0;

    struct Lv2StreamCase
    {
        const char* name;
        bool passthrough;
        int rate;
        int blockSize;
    };

    std::ostream& operator<< (std::ostream& stream, const Lv2StreamCase& c) { return stream << c.name; }

    class Lv2HostStreaming : public ::testing::TestWithParam<Lv2StreamCase>
    {};

    TEST_P (Lv2HostStreaming, WhatTheReceiverRecordsIsSampleExactToWhatWasPlayed)
    {
        const auto& c = GetParam();
        const auto leadingSilence = std::max ((int) (0.3 * c.rate), 2 * c.blockSize);

        expectStreamsSampleExact (hostProgram, receiverProgram, lv2Bundle,
                                  { { 2, 2, c.passthrough, false },
                                    c.rate,
                                    leadingSilence,
                                    baseHz,
                                    { "--block", std::to_string (c.blockSize) },
                                    c.rate,
                                    2 });
    }

    INSTANTIATE_TEST_SUITE_P (Table, Lv2HostStreaming,
                              ::testing::Values (Lv2StreamCase { "Stereo512", true, 48000, 512 },
                                                 Lv2StreamCase { "PassthroughOff", false, 48000, 512 },
                                                 Lv2StreamCase { "Stereo64At44100", true, 44100, 64 }),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    /** Runs the headless host on the LV2 bundle to its end, its link refused at a port of the test's. */
    RunResult runHost (const std::vector<std::string>& arguments)
    {
        RefusingPort port;
        std::vector<std::string> all { "--plugin", lv2Bundle.string(), "--tone", "440", "--seconds", "0.05" };
        all.insert (all.end(), arguments.begin(), arguments.end());

        ChildProcess host (BuiltPrograms::hostPath, all,
                           { { "TAMBRELLO_LINK_PORT", std::to_string (port.getPort()) } });
        EXPECT_TRUE (host.started());
        host.closeStdin();
        return host.finish();
    }

    class Lv2HostState : public ::testing::TestWithParam<bool>
    {};

    TEST_P (Lv2HostState, TheSavedSwitchComesBackInANewInstanceAndActs)
    {
        const auto passthrough = GetParam();
        TemporaryFolder folder ("tambrello-lv2-state");
        const auto state = (folder.path / "state.ttl").string();
        const auto output = (folder.path / "out.wav").string();

        const auto saved = runHost ({ "--passthrough", passthrough ? "on" : "off", "--save-state", state });
        ASSERT_EQ (saved.exitCode, 0) << saved.err;
        ASSERT_TRUE (saved.reportValue ("state saved").has_value()) << saved.out;

        // JUCE's LV2 hosting saves the plug-in's state as a preset in Turtle, its string inside.
        std::ifstream file (state);
        const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        EXPECT_NE (text.find (std::string (":StateString> \"") + (passthrough ? "1.A." : "1...") + "\""),
                   std::string::npos)
            << text;

        const auto restored = runHost ({ "--load-state", state, "--output", output });
        ASSERT_EQ (restored.exitCode, 0) << restored.err;

        const auto audio = readFloatWav (output);
        ASSERT_TRUE (audio.has_value());
        const auto peak = *std::max_element (audio->channels[0].begin(), audio->channels[0].end());
        EXPECT_EQ (peak > 0.4f, passthrough) << "the restored switch must act on the audio";
    }

    INSTANTIATE_TEST_SUITE_P (Switch, Lv2HostState, ::testing::Values (true, false),
                              [] (const auto& testInfo) { return std::string (testInfo.param ? "On" : "Off"); });

    //==============================================================================
    // The plug-in's window through its LV2 UI, embedded by JUCE's LV2 hosting: the icon follows the
    // link and the poll shows the prepared rate and block size, as in the VST3 view.
    class Lv2HostEditor : public ::testing::TestWithParam<bool>
    {};

    TEST_P (Lv2HostEditor, IconColourFollowsTheLink)
    {
        const auto receiverListens = GetParam();
        TemporaryFolder folder ("tambrello-lv2-editor");
        const auto file = folder.path / "editor.png";

        LoopbackListener listener (LoopbackListener::Behaviour::discard);
        RefusingPort refusing;
        const auto port = receiverListens ? listener.getPort() : refusing.getPort();
        ASSERT_GT (port, 0);

        ChildProcess host (BuiltPrograms::hostPath, { "--plugin", lv2Bundle.string(), "--snapshot", file.string() },
                           { { "TAMBRELLO_LINK_PORT", std::to_string (port) } });
        host.closeStdin();
        const auto result = host.finish();
        ASSERT_EQ (result.exitCode, 0) << result.err;
        ASSERT_EQ (result.reportValue ("snapshot written"), file.string() + " (500x200)") << result.out;

        const auto picture = readPng (file);
        ASSERT_TRUE (picture.has_value());
        const auto [orange, green] = iconColoursOf (*picture);
        const auto& [expected, other] = receiverListens ? std::pair { green, orange } : std::pair { orange, green };
        EXPECT_GE (expected, 150) << "orange " << orange << ", green " << green;
        EXPECT_LT (other * 10, expected) << "orange " << orange << ", green " << green;
        EXPECT_GE (valueTextPixelsOf (*picture), 100);
    }

    INSTANTIATE_TEST_SUITE_P (Links, Lv2HostEditor, ::testing::Values (false, true), [] (const auto& testInfo) {
        return std::string (testInfo.param ? "Receiver" : "NoReceiver");
    });

    //==============================================================================
    /** A JACK server of the test's own: the dummy driver, under a name no other test or user has,
        and no real-time scheduling, which a test machine need not grant.
    */
    class PrivateJackServer
    {
    public:
        PrivateJackServer()
            : name ("tambrello-test-" + std::to_string (::getpid()) + "-" + std::to_string (counter++)),
              process ("/usr/bin/jackd",
                       { "--no-realtime", "-n", name, "-d", "dummy", "-r", std::to_string (rate), "-p", "256" },
                       { { "JACK_NO_AUDIO_RESERVATION", "1" } })
        {}

        // SIGTERM lets the server remove its shared memory and semaphores.
        ~PrivateJackServer()
        {
            process.sendSignal (SIGTERM);
            process.finish();
        }

        /** Whether clients can connect: jack_wait waits for that, up to its own time-out. */
        bool waitUntilRunning()
        {
            ChildProcess wait ("/usr/bin/jack_wait", { "-w", "-s", name, "-t", "30" }, {});
            return wait.finish().exitCode == 0;
        }

        static constexpr int rate = 48000;
        const std::string name;
        ChildProcess process;

    private:
        inline static int counter = 0;
        ShowsOutputOnFailure shownOnFailure { "jackd", process };
    };

    TEST (Lv2Jalv, PlaysThroughThePluginUnderJackAndTheReceiverGetsItSampleExact)
    {
        if (! fs::exists ("/usr/bin/jalv") || ! fs::exists ("/usr/bin/jackd"))
            GTEST_FAIL() << "jalv and jackd are needed (scripts/setup-deps.sh installs jalv and jackd2)";

        TemporaryFolder folder ("tambrello-jalv");
        constexpr int leadingSilence = 256, signalLength = 30000, trailingSilence = 24000;
        auto input = makeEndToEndSignal (2, PrivateJackServer::rate, leadingSilence, signalLength, baseHz);

        for (auto& channel : input)
            channel.resize (channel.size() + trailingSilence, 0.0f);

        writeWav (folder.path / "input.wav", input, PrivateJackServer::rate, false);
        fs::create_directories (folder.path / "received");

        RefusingPort port;
        port.release();
        ReceiverProcess receiver (receiverProgram, port.getPort(), folder.path / "received");
        ASSERT_TRUE (receiver.isListening());

        PrivateJackServer jack;
        ASSERT_TRUE (jack.waitUntilRunning()) << jack.process.errorSoFar();

        const auto jalvName = "tmb-jalv";
        ChildProcess jalv ("/usr/bin/jalv",
                           { "-x", "-n", jalvName, "https://tambrello.invalid/plugins/TambrelloPlugin" },
                           { { "JACK_DEFAULT_SERVER", jack.name },
                             { "LV2_PATH", lv2Bundle.parent_path().string() },
                             { "TAMBRELLO_LINK_PORT", std::to_string (port.getPort()) } });
        ShowsOutputOnFailure jalvShown ("jalv", jalv);
        // The plug-in is made once jalv has its JACK client; its link then connects.
        ASSERT_TRUE (receiver.waitForConnection()) << receiver.process.outputSoFar() << jalv.errorSoFar();

        // The player is built beside this program; it waits for jalv's ports to appear.
        ChildProcess player ((fs::read_symlink ("/proc/self/exe").parent_path() / "tambrello-jack-player").string(),
                             { (folder.path / "input.wav").string(), std::string (jalvName) + ":audio_in_1",
                               std::string (jalvName) + ":audio_in_2" },
                             { { "JACK_DEFAULT_SERVER", jack.name } });
        ShowsOutputOnFailure playerShown ("player", player);
        const auto played = player.finish();
        ASSERT_EQ (played.exitCode, 0) << played.err;

        // jalv ends on SIGINT as on Ctrl-C, releasing the plug-in, whose link then closes.
        jalv.sendSignal (SIGINT);
        const auto jalvRun = jalv.finish();
        EXPECT_EQ (jalvRun.exitCode, 0) << jalvRun.err;

        const auto receiverRun = receiver.stop();
        ASSERT_EQ (receiverRun.exitCode, 0) << receiverRun.err;
        expectOneCleanConnection (receiverRun.out, PrivateJackServer::rate, PrivateJackServer::rate);

        const auto recorded = readFloatWav (folder.path / "received" / "connection-1.wav");
        ASSERT_TRUE (recorded.has_value());
        ASSERT_EQ (recorded->numChannels, 2);

        // The plug-in ran from before the player started: silence, then the signal, then silence.
        const auto& first = recorded->channels[0];
        const auto start =
            (size_t) (std::find_if (first.begin(), first.end(), [] (float s) { return s != 0.0f; }) - first.begin());
        ASSERT_GE (recorded->numSamples(), start + signalLength + trailingSilence / 2)
            << "recorded " << recorded->numSamples() << " samples, the signal from " << start;

        for (size_t c = 0; c < 2; ++c)
        {
            const auto& channel = recorded->channels[c];
            const std::vector<float> received (channel.begin() + (long) start,
                                               channel.begin() + (long) (start + signalLength));
            const std::vector<float> sent (input[c].begin() + leadingSilence,
                                           input[c].begin() + leadingSilence + signalLength);
            EXPECT_EQ (firstMismatch (received, sent), "") << "channel " << c;
            EXPECT_TRUE (std::all_of (channel.begin() + (long) (start + signalLength), channel.end(),
                                      [] (float s) {
                return s == 0.0f;
            })) << "channel "
                << c << " after the signal";
        }
    }
}
