// Tests of the headless host, run as a child process against the built plug-in bundle, as a DAW
// would load it. Output WAV files are read back by a small parser of their own and compared
// sample for sample with the input that the host wrote, against the model of what the plug-in
// must do with each layout and switch (LayoutAndSwitches.h).
//
// Every child runs without a display (DISPLAY names one that cannot exist), and with the plug-in's link pointed at a
// loopback port that this test holds bound but never listens on, so no run streams audio into a
// receiver that happens to be running.

#include "FloatWav.h"
#include "HostProgramTest.h"
#include "LayoutAndSwitches.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
    /** For checking that a program does NOT print something, where no event marks that it never
    will: reads its output for the given time, failing if the text appears. `why` says what a
    wrong program would have printed within that time; it is printed on failure with the output.
*/
    ::testing::AssertionResult printsNothingLikeWithin (ChildProcess& process, const std::string& text,
                                                        Clock::duration window, const char* why)
    {
        // A match is the failing result here, so the sense of the wait is turned round. The text
        // can also be one already printed before the call, if the process object has read it by
        // then, so callers first wait for the last line they expect.
        if (process.waitForText (text, window))
            return ::testing::AssertionFailure() << "\"" << text << "\" appeared: " << why << "\n"
                                                 << process.outputSoFar();

        // Reaching this point shows no more than that the text stayed away for the window. A
        // caller that needs the text later has to check for it after letting the program go on.
        return ::testing::AssertionSuccess();
    }

    namespace fs = std::filesystem;

    //==============================================================================
    class HostTest : public HostProgramTest
    {
    protected:
        // Returns a new map on each call, so a test can change one entry for its own child, as
        // RunsWithAnUnreachableDisplayToo does with DISPLAY, without touching what other runs get.
        ChildProcess::Environment headlessEnvironment() const
        {
            return { { "DISPLAY", noDisplay }, { "TAMBRELLO_LINK_PORT", std::to_string (refusingPort.getPort()) } };
        }

        using HostProgramTest::run;

        // A function named run declared here hides those of the base class, so the using
        // declaration above is needed for the two-argument call inside to be found.
        RunResult run (const std::vector<std::string>& arguments) { return run (arguments, headlessEnvironment()); }

        /** Runs the host on the plug-in with a tone, writing input and output; fails the test on a non-zero exit. */
        RunResult runTone (std::vector<std::string> extraArguments)
        {
            // At the default 48000 Hz, 0.05 s gives 0.05 * 48000 = 2400 samples, the count that
            // several tests expect. Both files have fixed names, so a second call in one test
            // overwrites those of the first.
            std::vector<std::string> arguments { "--plugin",  bundlePath,      "--tone",        "440",
                                                 "--seconds", "0.05",          "--write-input", path ("in.wav"),
                                                 "--output",  path ("out.wav") };
            // The extra arguments go last because tests repeat options already set above:
            // "--seconds", "0.3" after the 0.05 must win for the 14400 samples the pacing test
            // expects.
            arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());

            auto result = run (arguments);
            // A fatal assertion cannot be used in a function that returns a value, so the test
            // goes on after a failed run. Callers that read the files therefore check that each
            // one could be read before using it.
            EXPECT_EQ (result.exitCode, 0) << result.err;
            return result;
        }
    };

    //==============================================================================
    class HostAudioTest : public HostTest, public ::testing::WithParamInterface<LayoutAndSwitches>
    {};

    // Runs once for each combination from allLayoutsAndSwitches. The host writes the tone it made,
    // and the expected output is built from that file channel by channel, so no sine has to be
    // recomputed and the comparison can be exact.
    TEST_P (HostAudioTest, OutputFollowsLayoutPassthroughAndBypass)
    {
        const auto c = GetParam();

        // With the input bus disabled, a stereo tone is still made, so there is something not to hear.
        const auto toneChannels = c.inputs == 0 ? 2 : c.inputs;
        // The layout is given as inputs:outputs, and the tone's channel count separately, because
        // the two differ when the input bus is off: a 0:2 layout still gets a two-channel tone,
        // which must then be judged by the switches and not by a lack of signal.
        const auto result = runTone ({ "--layout", std::to_string (c.inputs) + ":" + std::to_string (c.outputs),
                                       "--tone-channels", std::to_string (toneChannels), "--passthrough",
                                       c.passthrough ? "on" : "off", "--bypass", c.bypass ? "on" : "off" });

        const auto input = readFloatWav (path ("in.wav"));
        const auto output = readFloatWav (path ("out.wav"));
        // This has to be fatal, since the lines below dereference both optionals.
        ASSERT_TRUE (input.has_value() && output.has_value());

        // The shape of both files is checked with fatal assertions before the loop indexes
        // channels by number; a file with too few channels would otherwise be read out of bounds.
        ASSERT_EQ (input->numChannels, toneChannels);
        ASSERT_EQ (input->numSamples(), 2400u);
        ASSERT_EQ (output->numChannels, c.outputs);
        ASSERT_EQ (output->numSamples(), input->numSamples());
        EXPECT_EQ (output->sampleRate, 48000u);

        // As long as the input, so that a silent channel is compared over the full length and an
        // output cut short cannot count as silent.
        const std::vector<float> silence (input->numSamples(), 0.0f);

        for (int channel = 0; channel < c.outputs; ++channel)
        {
            // Gives either the number of the input channel this output must carry or silentOutput.
            // The latter is a marker and no channel number, so it is tested for before the value
            // is cast to an index.
            const auto source = sourceOfOutput (c, channel);
            const auto& expected = source == silentOutput ? silence : input->channels[(size_t) source];

            // firstMismatch describes the first difference as text, and an empty text means equal.
            // The check is not fatal, so a run with several wrong channels reports each of them.
            EXPECT_EQ (firstMismatch (output->channels[(size_t) channel], expected), "")
                << "output channel " << channel
                << (source == silentOutput ? " should be silent" : " should carry its input");
        }

        // Four full blocks make 4 * 512 = 2048 samples; the remaining 352 need a fifth, shorter
        // block.
        EXPECT_EQ (result.reportValue ("blocks processed"), "5"); // 2400 samples in blocks of 512
    }

    // GoogleTest requires the names made here to be unique and to hold nothing but letters, digits
    // and underscores, so nameOf has to tell apart all combinations.
    INSTANTIATE_TEST_SUITE_P (Layouts, HostAudioTest, ::testing::ValuesIn (allLayoutsAndSwitches()),
                              [] (const auto& testInfo) { return nameOf (testInfo.param); });

    //==============================================================================
    TEST_F (HostTest, ToneChannelsAreDistinctSinesOfHalfAmplitude)
    {
        // No tone channel count is given, so the six channels checked below also show that the
        // count follows the input side of the layout.
        runTone ({ "--layout", "6:2" });

        const auto input = readFloatWav (path ("in.wav"));
        ASSERT_TRUE (input.has_value());
        ASSERT_EQ (input->numChannels, 6);

        const auto pi = std::acos (-1.0);

        // Channel c runs at 440 * (c + 1) Hz, so a swapped or duplicated channel cannot pass for another.
        for (int channel = 0; channel < 6; ++channel)
        {
            // Every 97th sample gives 25 points per channel, from 0 to 2328. For 440 Hz, where a
            // cycle is about 109 samples long, the step lands at a different place in the cycle
            // each time.
            for (size_t i = 0; i < input->numSamples(); i += 97)
            {
                // Each sine starts at phase zero, so sample 0 is 0 in all channels. At sample 97,
                // channel 0 is 440 * 97 / 48000 = 0.889 of a cycle in, which gives about -0.3207.
                const auto expected = 0.5 * std::sin (2.0 * pi * 440.0 * (channel + 1) * (double) i / 48000.0);
                // The file holds floats while the expected value is a double, so they cannot be
                // compared for equality. The tolerance is well above float rounding at this
                // amplitude, about 3e-8, and far below the difference between two channels' tones.
                ASSERT_NEAR (input->channels[(size_t) channel][i], expected, 1.0e-6)
                    << "channel " << channel << " sample " << i;
            }
        }
    }

    // Compares the output with the samples in memory and not with a file the host wrote, so an
    // error in how the host reads either sample format shows up too.
    TEST_F (HostTest, WavInputPassesSampleExact)
    {
        // A float file and a 16-bit file, each with channels that differ, written by this test.
        for (const auto asInt16 : { false, true })
        {
            std::vector<std::vector<float>> channels (2, std::vector<float> (3000));

            for (size_t i = 0; i < 3000; ++i)
            {
                // The remainder less 32768 is a whole number from -32768 to 32767, and dividing by
                // 32768 is exact in a float, so both file formats can hold the same values without
                // rounding. Sample 1 is (7919 - 32768) / 32768, about -0.758, here and about 0.196
                // in the other channel. Both factors are odd, so no value repeats within the 3000
                // samples of a channel and a lost or shifted sample is noticed.
                channels[0][i] = (float) ((int) (i * 7919 % 65536) - 32768) / 32768.0f;
                channels[1][i] = (float) ((int) (i * 104729 % 65536) - 32768) / 32768.0f;
            }

            // Both passes use the same file names, so the second replaces the source and output of
            // the first.
            writeWav (path ("source.wav"), channels, 48000, asInt16);

            // The lengths add up to 514, so five turns cover 2570 samples. The last 430 are taken
            // as 100, 1 and 329, which also tests a block cut short by the end of the input.
            const auto result = run ({ "--plugin", bundlePath, "--input", path ("source.wav"), "--output",
                                       path ("out.wav"), "--block-sizes", "100,1,413" });
            // Fatal, because on the second pass a failed run could leave the first pass's out.wav
            // in place, and that holds the very samples expected.
            ASSERT_EQ (result.exitCode, 0) << result.err;

            const auto output = readFloatWav (path ("out.wav"));
            ASSERT_TRUE (output.has_value());
            ASSERT_EQ (output->numChannels, 2);

            for (int channel = 0; channel < 2; ++channel)
                EXPECT_EQ (firstMismatch (output->channels[(size_t) channel], channels[(size_t) channel]), "")
                    << (asInt16 ? "16-bit" : "float") << " input, channel " << channel;
        }
    }

    TEST_F (HostTest, VaryingBlockLengthsIncludingEmptyOnesKeepEverySample)
    {
        // One turn through the list covers 523 samples, so four turns cover 2092 and the last 308
        // are taken as 0, 1, 7 and 300. An empty block must neither end the run nor lose or repeat
        // a sample.
        const auto result = runTone ({ "--block-sizes", "0,1,7,512,3" });

        const auto input = readFloatWav (path ("in.wav"));
        const auto output = readFloatWav (path ("out.wav"));
        ASSERT_TRUE (input.has_value() && output.has_value());

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstMismatch (output->channels[(size_t) channel], input->channels[(size_t) channel]), "");

        EXPECT_EQ (result.reportValue ("block size"), "512 (lengths in turn: 0,1,7,512,3)");
        // Shows that the run reached the end of the signal, as the sample comparison above stands
        // on the files alone.
        EXPECT_EQ (result.reportValue ("samples processed"), "2400");
    }

    TEST_F (HostTest, ZeroSampleBlocksAreProcessed)
    {
        // Empty blocks never advance through the signal, so the host cannot stop by reaching its
        // end. It has to stop after a fixed number of blocks, four as expected below.
        const auto result = runTone ({ "--block", "0" });

        EXPECT_EQ (result.reportValue ("block size"), "0");
        EXPECT_EQ (result.reportValue ("blocks processed"), "4");
        EXPECT_EQ (result.reportValue ("samples processed"), "0");

        // Even with no samples the output must be a readable WAV file whose header gives the
        // channel count.
        const auto output = readFloatWav (path ("out.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->numChannels, 2);
        EXPECT_EQ (output->numSamples(), 0u);
    }

    TEST_F (HostTest, FractionalSampleRateIsUsedAsGiven)
    {
        // A rate with a fraction shows whether any step on the way cuts it to whole hertz: the
        // report has to keep the .5, though the file header cannot.
        const auto result = runTone ({ "--rate", "44100.5", "--seconds", "0.1" });

        EXPECT_EQ (result.reportValue ("sample rate"), "44100.5 Hz");

        const auto input = readFloatWav (path ("in.wav"));
        const auto output = readFloatWav (path ("out.wav"));
        ASSERT_TRUE (input.has_value() && output.has_value());

        EXPECT_EQ (input->numSamples(), 4410u); // 0.1 s at 44100.5 Hz, rounded
        EXPECT_EQ (output->sampleRate, 44101u); // WAV headers hold whole hertz

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (firstMismatch (output->channels[(size_t) channel], input->channels[(size_t) channel]), "");
    }

    TEST_F (HostTest, RealtimePacingTakesAtLeastTheSignalsDuration)
    {
        // Blocks are due at their place in time, so the last one cannot start before 0.3 s minus one block.
        const auto start = Clock::now();
        // The measured time also includes starting the process and loading the plug-in. Since no
        // upper limit is checked, a slow machine cannot fail this test.
        const auto result = runTone ({ "--realtime", "--seconds", "0.3" });
        const auto elapsed = std::chrono::duration<double> (Clock::now() - start).count();

        // 14400 samples make 29 blocks, the last due at 28 * 512 / 48000 = 0.2987 s. The limit
        // here is about 0.2893 s, a little earlier than that.
        EXPECT_GE (elapsed, 0.3 - 512.0 / 48000.0);
        EXPECT_EQ (result.reportValue ("samples processed"), "14400");
    }

    //==============================================================================
    struct StateCase
    {
        // The switches set in the run that saves the state, and expected back in the run that
        // loads it.
        bool passthrough, bypass;
    };

    class HostStateTest : public HostTest, public ::testing::WithParamInterface<StateCase>
    {};

    // Uses two processes, so the state file is the one thing that can carry the switches from the
    // first to the second.
    TEST_P (HostStateTest, SavedSwitchesComeBackAndAct)
    {
        const auto [passthrough, bypass] = GetParam();
        // Gives the words that the options take and that the report prints, so both are built from
        // the same values.
        const auto onOff = [] (bool on) { return std::string (on ? "on" : "off"); };

        const auto saved =
            run ({ "--plugin", bundlePath, "--tone", "440", "--seconds", "0.02", "--passthrough", onOff (passthrough),
                   "--bypass", onOff (bypass), "--save-state", path ("state.bin") });
        ASSERT_EQ (saved.exitCode, 0) << saved.err;
        ASSERT_TRUE (saved.reportValue ("state saved").has_value());
        // An empty file or a single bare byte fails here, before the second run is tried.
        ASSERT_GT (fs::file_size (path ("state.bin")), 1u); // JUCE's container around the plug-in's byte

        // A fresh instance restores the switches from the file alone.
        const auto restored = run ({ "--plugin", bundlePath, "--tone", "440", "--seconds", "0.02", "--load-state",
                                     path ("state.bin"), "--output", path ("out.wav") });
        // This run is given neither switch on its command line; the values reported and heard
        // below are those it loaded.
        ASSERT_EQ (restored.exitCode, 0) << restored.err;

        const auto loaded = restored.reportValue ("state loaded");
        ASSERT_TRUE (loaded.has_value());
        // Looks for the pair as one text, such as "(passthrough on, bypass off)", so swapped
        // switches fail in the two mixed cases.
        EXPECT_NE (loaded->find ("(passthrough " + onOff (passthrough) + ", bypass " + onOff (bypass) + ")"),
                   std::string::npos)
            << *loaded;

        const auto output = readFloatWav (path ("out.wav"));
        ASSERT_TRUE (output.has_value());

        // 0.02 s at 440 Hz is almost nine cycles, so a tone that is let through peaks close to 0.5
        // and a muted one stays at 0. The limit of 0.4 lies clear of both.
        const auto peak = *std::max_element (output->channels[0].begin(), output->channels[0].end());
        // Sound is expected in three of the four cases: bypass passes the input on even with
        // passthrough off, so it is silent only when both are off.
        EXPECT_EQ (peak > 0.4f, passthrough || bypass) << "restored switches must act on the audio too";
    }

    INSTANTIATE_TEST_SUITE_P (Switches, HostStateTest,
                              ::testing::Values (StateCase { false, false }, StateCase { true, false },
                                                 StateCase { false, true }, StateCase { true, true }),
                              [] (const ::testing::TestParamInfo<StateCase>& testInfo) {
                                  // Both parts are needed to keep the four names unique, for
                                  // example PassOnBypassOff.
                                  return std::string (testInfo.param.passthrough ? "PassOn" : "PassOff")
                                         + (testInfo.param.bypass ? "BypassOn" : "BypassOff");
                              });

    //==============================================================================
    TEST_F (HostTest, ReportsThePluginsIdentityAndParameters)
    {
        // Passthrough is switched off so that the report shows a value that was set, along with
        // silent peaks and an output that differs from the input.
        const auto result = runTone ({ "--passthrough", "off" });

        EXPECT_EQ (result.reportValue ("plugin"), "TambrelloPlugin");
        EXPECT_EQ (result.reportValue ("vendor"), "Tambrello");
        // Has to be changed together with the plug-in's version.
        EXPECT_EQ (result.reportValue ("version"), "1.1.0");
        EXPECT_EQ (result.reportValue ("layout"), "2:2 (input Stereo, output Stereo)");
        // Two report lines begin with "parameter", so they are looked up as text in the whole
        // output. The line break at the end makes sure that nothing follows the value.
        EXPECT_NE (result.out.find ("parameter: Passthrough = Off (0)\n"), std::string::npos) << result.out;
        EXPECT_NE (result.out.find ("parameter: Bypass = Off (0)\n"), std::string::npos) << result.out;
        EXPECT_EQ (result.reportValue ("output peak per channel"), "0 0");
        // rfind from position 0 tests how the text begins. A missing report line becomes an empty
        // text, which fails the check instead of throwing.
        EXPECT_EQ (result.reportValue ("output equals input").value_or ("").rfind ("no (", 0), 0u);
    }

    TEST_F (HostTest, RunsWithAnUnreachableDisplayToo)
    {
        // Begins with the usual environment, so the link port stays set and DISPLAY alone is
        // replaced. With port 40000, for example, the display number is 34000, and adding 6000
        // leads back to the port held. A port below 6000 would give a negative number.
        auto environment = headlessEnvironment();
        // A numbered display that no X server can answer while the test runs: its TCP port (6000 plus
        // the number) is the one this test holds bound without listening.
        environment["DISPLAY"] = "127.0.0.1:" + std::to_string (refusingPort.getPort() - 6000);

        const auto result = run ({ "--plugin", bundlePath, "--tone", "440", "--seconds", "0.02" }, environment);

        EXPECT_EQ (result.exitCode, 0) << result.err;
        // The exit code alone would not show that audio was processed; with the default switches
        // the output must equal the input.
        EXPECT_EQ (result.reportValue ("output equals input").value_or ("").rfind ("yes (", 0), 0u) << result.out;
    }

    //==============================================================================
    TEST_F (HostTest, WaitForGoHoldsProcessingUntilALineArrives)
    {
        // Started directly and not through run, because the test has to read the host's output and
        // write to its input while it is running.
        ChildProcess host (
            hostPath,
            { "--plugin", bundlePath, "--tone", "440", "--seconds", "0.02", "--wait-for-go", "--hold-ms", "50" },
            headlessEnvironment());
        ASSERT_TRUE (host.started());
        // Waiting for this line first keeps the time taken to load the plug-in out of the window
        // below, which would otherwise pass partly before the host could process anything.
        ASSERT_TRUE (host.waitForLine ("ready"));

        EXPECT_TRUE (printsNothingLikeWithin (host, "blocks processed", std::chrono::milliseconds (1000),
                                              "two blocks take a host that does not wait a few milliseconds to "
                                              "process and report, and this one must wait for its go line"));

        // The line break is part of the signal, as the host waits for a whole line.
        host.writeToStdin ("go\n");
        const auto result = host.finish();

        ASSERT_EQ (result.exitCode, 0) << result.err;
        // 0.02 s is 960 samples, so one block of 512 and one of 448. This also shows that the
        // silence during the window was waiting and not a host that had stopped.
        EXPECT_EQ (result.reportValue ("blocks processed"), "2") << result.out;
        // A missing layout line fails this too, since npos is not less than a position. "ready" is
        // searched for with its line breaks so that it matches as a line of its own.
        EXPECT_LT (result.out.find ("layout: "), result.out.find ("\nready\n"))
            << "the plug-in must be set up before ready";
    }

    TEST_F (HostTest, WaitForGoFailsWhenStdinEndsFirst)
    {
        ChildProcess host (hostPath, { "--plugin", bundlePath, "--tone", "440", "--wait-for-go" },
                           headlessEnvironment());
        ASSERT_TRUE (host.started());
        ASSERT_TRUE (host.waitForLine ("ready"));

        // Ends the input without sending a line, so the host sees end of file where it waits for
        // its signal. It must take that as an error and not as leave to begin.
        host.closeStdin();
        const auto result = host.finish();

        EXPECT_NE (result.exitCode, 0);
        // The report line must be absent altogether; a count of 0 would fail here.
        EXPECT_EQ (result.reportValue ("blocks processed"), std::nullopt);
        EXPECT_NE (result.err.find ("tambrello-host: standard input ended"), std::string::npos) << result.err;
    }

    //==============================================================================
    TEST_F (HostTest, CompareTellsIdenticalFromDifferentFiles)
    {
        runTone ({});
        // Keeps the output of the first run, since the next one overwrites out.wav. That run makes
        // the same tone again, so the new in.wav still matches this copy.
        std::filesystem::copy_file (path ("out.wav"), path ("passed.wav"));
        runTone ({ "--passthrough", "off" });

        const auto same = run ({ "compare", path ("in.wav"), path ("passed.wav") });
        EXPECT_EQ (same.exitCode, 0) << same.err;
        EXPECT_EQ (same.out, "identical: 2 channels, 2400 samples\n");

        const auto silenced = run ({ "compare", path ("in.wav"), path ("out.wav") });
        // Files that differ give exit code 1, so a script can tell the result without reading the
        // text.
        EXPECT_EQ (silenced.exitCode, 1) << silenced.err;
        // The first difference is at sample 1 because a sine starts at 0, so sample 0 equals the
        // silence it is compared with.
        EXPECT_EQ (silenced.out.rfind ("different: first at channel 0 sample 1: ", 0), 0u) << silenced.out;

        // Rewrites in.wav with 0.04 * 48000 = 1920 samples, while passed.wav keeps its 2400. The
        // samples they share are equal, so the length alone makes them differ, and the counts are
        // printed in the order of the arguments.
        runTone ({ "--seconds", "0.04" });
        const auto shorter = run ({ "compare", path ("passed.wav"), path ("in.wav") });
        EXPECT_EQ (shorter.exitCode, 1);
        EXPECT_EQ (shorter.out, "different: 2400 samples vs 1920\n");
    }

    TEST_F (HostTest, HelpListsEveryOptionAndSucceeds)
    {
        const auto result = run ({ "--help" });

        EXPECT_EQ (result.exitCode, 0);
        // Help that was asked for belongs on standard output, with nothing on the error stream.
        EXPECT_EQ (result.err, "");

        // Whole words only: "--tone" must be listed itself, not found inside "--tone-channels".
        const auto lists = [&help = result.out] (const std::string& option) {
            // Goes through each place where the option occurs, not just the first: "--block" may
            // be found inside "--block-sizes" before its own entry, and the search then continues
            // one character further on.
            for (auto at = help.find (option); at != std::string::npos; at = help.find (option, at + 1))
            {
                // The start and end of the text count as spaces, so an option there is still a
                // whole word and no character outside the text is read.
                const auto before = at == 0 ? ' ' : help[at - 1];
                const auto after = at + option.size() < help.size() ? help[at + option.size()] : ' ';

                // A comma is accepted after the option but not before it. The casts are needed
                // because isspace is undefined for a negative char.
                if (std::isspace ((unsigned char) before) && (std::isspace ((unsigned char) after) || after == ','))
                    return true;
            }

            return false;
        };

        // The list is kept by hand, so a new option is not checked until it is added here.
        for (const auto* option :
             { "--plugin",      "--input",       "--tone",    "--seconds",    "--tone-channels",
               "--write-input", "--output",      "--rate",    "--block",      "--block-sizes",
               "--layout",      "--passthrough", "--bypass",  "--save-state", "--load-state",
               "--realtime",    "--wait-for-go", "--hold-ms", "--snapshot",   "--snapshot-after-ms",
               "compare" })
            EXPECT_TRUE (lists (option)) << option;
    }

    //==============================================================================
    struct ErrorCase
    {
        // Becomes part of the test's name, so it must be unique and made of letters, digits or
        // underscores.
        std::string name;
        // "@bundle" is likewise replaced, by the path of the built plug-in. The table is set up
        // before a test has its directory, so it cannot hold real paths.
        std::vector<std::string> arguments; // "@dir/" is replaced by the test's temp directory
        std::string message;                // part of the one error line
        bool pluginLoads;                   // if so, the plug-in's own stderr output may come too
    };

    class HostErrorTest : public HostTest, public ::testing::WithParamInterface<ErrorCase>
    {};

    // Turns a row of the table into a command line, runs it, and then checks the exit code, the
    // number of the host's own error lines and the text of that line.
    TEST_P (HostErrorTest, FailsWithOneClearLine)
    {
        const auto& c = GetParam();

        // These files are made for every case, whether it uses them or not, so a new row needs no
        // code of its own. Names such as none.wav and missing.vst3 must stay unused, as rows count
        // on their absence.
        fs::create_directories (directory / "empty.vst3");
        // The unnamed stream is destroyed at the end of the statement, so the text is written and
        // the file closed before the host starts.
        std::ofstream (directory / "plain.vst3") << "not a bundle";
        std::ofstream (directory / "text.wav") << "not a WAV file";

        std::vector<std::string> arguments;

        // Takes each argument by value because it may be replaced, while the table is constant.
        for (auto argument : c.arguments)
        {
            // A "@dir/" with nothing after it leaves an empty name, which FolderWithoutSuffix uses
            // to pass the directory itself.
            if (argument == "@bundle")
                argument = bundlePath;
            else if (argument.rfind ("@dir/", 0) == 0)
                argument = path (argument.substr (5));

            arguments.push_back (argument);
        }

        const auto result = run (arguments);

        EXPECT_NE (result.exitCode, 0);

        // Lines are picked by the host's prefix, because a loaded plug-in may write lines of its
        // own to the same stream.
        std::vector<std::string> hostLines;

        for (const auto& line : result.errorLines())
            if (line.rfind ("tambrello-host: ", 0) == 0)
                hostLines.push_back (line);

        // Fatal because front() must not be called on an empty list; two lines fail as well, since
        // the user should get one reason.
        ASSERT_EQ (hostLines.size(), 1u) << result.err;
        EXPECT_NE (hostLines.front().find (c.message), std::string::npos) << hostLines.front();

        // Without a loaded plug-in nothing else may write errors, so the host's line has to be the
        // whole error output.
        if (! c.pluginLoads)
        {
            EXPECT_EQ (result.errorLines().size(), 1u) << result.err;
        }
    }

    // One mistake per row, with the part of the message that names it. RefusedLayout is the one
    // row where the plug-in has to be loaded, since the plug-in itself turns the layout down; the
    // other mistakes must be reported before that. In BlockListTooLong, 32 fits within 64 and 128
    // does not.
    const ErrorCase errorCases[] {
        { "MissingBundle", { "--plugin", "@dir/missing.vst3", "--tone", "440" }, "plug-in not found", false },
        { "EmptyFolder", { "--plugin", "@dir/empty.vst3", "--tone", "440" }, "not a VST3 bundle", false },
        { "PlainFile", { "--plugin", "@dir/plain.vst3", "--tone", "440" }, "not a VST3 bundle", false },
        { "FolderWithoutSuffix", { "--plugin", "@dir/", "--tone", "440" }, "not a VST3 bundle", false },
        { "UnreadableWav", { "--plugin", "@bundle", "--input", "@dir/text.wav" }, "not a WAV file", false },
        { "MissingWav", { "--plugin", "@bundle", "--input", "@dir/none.wav" }, "no such file", false },
        { "MissingState",
          { "--plugin", "@bundle", "--tone", "440", "--load-state", "@dir/none.bin" },
          "cannot read the state file",
          false },
        { "OutputFolderMissing",
          { "--plugin", "@bundle", "--tone", "440", "--output", "@dir/no/out.wav" },
          "folder does not exist",
          false },
        { "RefusedLayout",
          { "--plugin", "@bundle", "--tone", "440", "--layout", "2:6" },
          "layout 2:6 refused by the plug-in",
          true },
        { "NoPlugin", { "--tone", "440" }, "--plugin PATH is required", false },
        { "NoInput", { "--plugin", "@bundle" }, "give an input", false },
        { "TwoInputs", { "--plugin", "@bundle", "--tone", "440", "--input", "@dir/text.wav" }, "not both", false },
        { "ToneNotANumber", { "--plugin", "@bundle", "--tone", "abc" }, "--tone needs a number", false },
        { "RateZero", { "--plugin", "@bundle", "--tone", "440", "--rate", "0" }, "--rate needs a number", false },
        { "RateTrailingText",
          { "--plugin", "@bundle", "--tone", "440", "--rate", "48k" },
          "--rate needs a number",
          false },
        { "BlockNegative",
          { "--plugin", "@bundle", "--tone", "440", "--block", "-1" },
          "--block needs a whole number",
          false },
        { "BlockListGap",
          { "--plugin", "@bundle", "--tone", "440", "--block-sizes", "1,,2" },
          "--block-sizes needs",
          false },
        { "BlockListTooLong",
          { "--plugin", "@bundle", "--tone", "440", "--block", "64", "--block-sizes", "32,128" },
          "longer than --block 64",
          false },
        { "LayoutWithoutColon",
          { "--plugin", "@bundle", "--tone", "440", "--layout", "2" },
          "--layout needs IN:OUT",
          false },
        { "LayoutTooWide",
          { "--plugin", "@bundle", "--tone", "440", "--layout", "99:2" },
          "--layout needs IN:OUT",
          false },
        { "SwitchNotOnOff",
          { "--plugin", "@bundle", "--tone", "440", "--passthrough", "yes" },
          "needs 'on' or 'off'",
          false },
        { "SwitchWithoutValue",
          { "--plugin", "@bundle", "--tone", "440", "--bypass" },
          "--bypass needs a value",
          false },
        { "SecondsNegative",
          { "--plugin", "@bundle", "--tone", "440", "--seconds", "-1" },
          "--seconds needs a number",
          false },
        { "UnknownOption", { "--plugin", "@bundle", "--tone", "440", "--loud" }, "unknown option", false },
        { "StrayArgument", { "--plugin", "@bundle", "--tone", "440", "extra" }, "unexpected argument", false },
        { "SnapshotDelayAlone",
          { "--plugin", "@bundle", "--tone", "440", "--snapshot-after-ms", "100" },
          "--snapshot-after-ms needs --snapshot",
          false },
        { "SnapshotDelayNegative",
          { "--plugin", "@bundle", "--snapshot", "@dir/e.png", "--snapshot-after-ms", "-1" },
          "--snapshot-after-ms needs a whole number",
          false },
        { "SnapshotWithoutFile", { "--plugin", "@bundle", "--snapshot" }, "--snapshot needs a value", false },
        { "OutputWithoutInput",
          { "--plugin", "@bundle", "--snapshot", "@dir/e.png", "--output", "@dir/out.wav" },
          "need an input",
          false },
        { "CompareOneFile", { "compare", "@dir/text.wav" }, "compare needs two WAV files", false },
        { "CompareUnreadable", { "compare", "@dir/text.wav", "@dir/text.wav" }, "not a WAV file", false },
    };

    INSTANTIATE_TEST_SUITE_P (Errors, HostErrorTest, ::testing::ValuesIn (errorCases),
                              [] (const ::testing::TestParamInfo<ErrorCase>& testInfo) { return testInfo.param.name; });

} // namespace
