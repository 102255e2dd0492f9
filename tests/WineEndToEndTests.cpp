// End-to-end on Windows, run from Linux under Wine: the Windows headless host loads the Windows
// bundle as a Windows DAW does, and the plug-in's link streams through Wine's sockets, which are
// this machine's own, to a receiver on a loopback port the test chooses (never the desktop
// application's port): first the Linux receiver, then the Windows receiver under Wine too. What
// the receiver records must be sample-exact to what was played.
//
// Run by scripts/run-tests.sh windows, which builds the Windows programs and tells this program
// where they are:
//   TAMBRELLO_WINDOWS_HOST, TAMBRELLO_WINDOWS_RECEIVER   the .exe files
//   TAMBRELLO_WINDOWS_BUNDLE                             the test-seams build of TambrelloPlugin.vst3
//   TAMBRELLO_WINE                                       Wine's loader (default /usr/lib/wine/wine64)
// and WINEPREFIX, the Wine prefix to run them in.

#include "AcceptingListener.h"
#include "ChildProcess.h"
#include "EditorPicture.h"
#include "EndToEndSignal.h"
#include "FloatWav.h"
#include "LoopbackPorts.h"
#include "ReceiverOutputChecks.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>

namespace
{
    namespace fs = std::filesystem;

    std::string fromEnvironment (const char* name, const char* fallback = "")
    {
        const auto* value = std::getenv (name);
        return value != nullptr && *value != 0 ? value : fallback;
    }

    const std::string wine            = fromEnvironment ("TAMBRELLO_WINE", "/usr/lib/wine/wine64");
    const std::string windowsHost     = fromEnvironment ("TAMBRELLO_WINDOWS_HOST");
    const std::string windowsReceiver = fromEnvironment ("TAMBRELLO_WINDOWS_RECEIVER");
    const std::string windowsBundle   = fromEnvironment ("TAMBRELLO_WINDOWS_BUNDLE");
    const std::string linuxReceiver   = TAMBRELLO_RECEIVER_PATH;

    /** Wine's drive Z: is the Linux file system's root. */
    std::string windowsPath (const fs::path& path)
    {
        return "Z:" + fs::absolute (path).string();
    }

    /** Windows programs end their lines with CR LF. */
    std::string withoutCarriageReturns (std::string text)
    {
        text.erase (std::remove (text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    constexpr double leadingSilenceSeconds = 0.5;

    std::vector<std::vector<float>> makeInput (int numChannels, int rate, int leadingSilence, int signalLength)
    {
        return makeEndToEndSignal (numChannels, rate, leadingSilence, signalLength, 330.0);
    }

    /** A receiver listening on a loopback port: the Linux one, or the Windows one under Wine. */
    struct Receiver
    {
        Receiver (bool onWindows, int port, const fs::path& folder)
            : process (onWindows ? wine : linuxReceiver,
                       onWindows ? std::vector<std::string> { windowsReceiver, "--port", std::to_string (port), "--out", windowsPath (folder) }
                                 : std::vector<std::string> { "--port", std::to_string (port), "--out", folder.string() })
        {
        }

        bool isListening()          { return process.waitForText ("listening on 127.0.0.1:"); }
        bool waitForConnection()    { return process.waitForText ("connection 1 opened"); }

        /** SIGINT: under Wine it arrives as the console's Ctrl-C. */
        RunResult stop()
        {
            process.sendSignal (SIGINT);
            auto result = process.finish();
            result.out = withoutCarriageReturns (result.out);
            return result;
        }

        ChildProcess process;
    };

    /** The Windows host under Wine, playing a WAV file through the Windows bundle once told to go. */
    struct WindowsHost
    {
        WindowsHost (int linkPort, const std::vector<std::string>& arguments)
            : process (wine, withPlugin (arguments), { { "TAMBRELLO_LINK_PORT", std::to_string (linkPort) } })
        {
        }

        static std::vector<std::string> withPlugin (const std::vector<std::string>& arguments)
        {
            std::vector<std::string> all { windowsHost, "--plugin", windowsPath (windowsBundle), "--wait-for-go", "--realtime", "--hold-ms", "300" };
            all.insert (all.end(), arguments.begin(), arguments.end());
            return all;
        }

        bool waitUntilReady()   { return process.waitForText ("ready"); }
        void go()               { process.writeToStdin ("go\n"); }

        ChildProcess process;
    };

    struct WineCase
    {
        const char* name;
        bool windowsReceiver;
        int rate;
        int expectedRateField;      // what travels in the 16-bit field
    };

    std::ostream& operator<< (std::ostream& stream, const WineCase& c)   { return stream << c.name; }
}

//==============================================================================
class WineStreaming  : public ::testing::TestWithParam<WineCase>
{
protected:
    void SetUp() override
    {
        for (const auto* file : { &windowsHost, &windowsReceiver, &windowsBundle })
            ASSERT_TRUE (! file->empty() && fs::exists (*file)) << "set TAMBRELLO_WINDOWS_HOST, _RECEIVER and _BUNDLE (scripts/run-tests.sh windows)";
    }
};

TEST_P (WineStreaming, TheWindowsPluginStreamsSampleExactToTheReceiver)
{
    const auto& c = GetParam();
    constexpr int block = 512;
    TemporaryFolder folder ("tambrello-wine");

    const auto leadingSilence = (int) (leadingSilenceSeconds * c.rate);
    const auto input = makeInput (2, c.rate, leadingSilence, c.rate / 2 + 1234);
    writeWav (folder.path / "input.wav", input, (uint32_t) c.rate, false);
    fs::create_directories (folder.path / "received");

    RefusingPort port;
    port.release();
    Receiver receiver (c.windowsReceiver, port.getPort(), folder.path / "received");
    ASSERT_TRUE (receiver.isListening()) << receiver.process.finish().err;

    WindowsHost host (port.getPort(), { "--input", windowsPath (folder.path / "input.wav"), "--rate", std::to_string (c.rate),
                                        "--block", std::to_string (block), "--output", windowsPath (folder.path / "output.wav") });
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
    EXPECT_EQ (recorded->numChannels, 2);
    EXPECT_EQ (recorded->sampleRate, (uint32_t) c.rate);
    EXPECT_TRUE (offsetOfRecording (*recorded, input, (size_t) leadingSilence).has_value())
        << "recorded " << recorded->numSamples() << " samples of " << input.front().size();

    // Passthrough is on by default: the host's own output is the input.
    const auto output = readFloatWav (folder.path / "output.wav");
    ASSERT_TRUE (output.has_value());
    ASSERT_EQ (output->channels.size(), 2u);

    for (size_t channel = 0; channel < 2; ++channel)
        EXPECT_EQ (firstMismatch (output->channels[channel], input[channel]), "") << "host output channel " << channel;
}

INSTANTIATE_TEST_SUITE_P (Table, WineStreaming, ::testing::Values (
    WineCase { "Stereo48kToLinuxReceiver",    false, 48000, 48000 },
    WineCase { "Rate96kWrapsToLinuxReceiver", false, 96000, 96000 - 65536 },
    WineCase { "Stereo48kToWindowsReceiver",  true,  48000, 48000 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// The Windows editor under Wine and Xvfb, as a user of a Wine-based bridge sees it: once its
// once-a-second poll has run, the icon follows the link and the labels show the prepared rate and
// block size, as on Linux. Wine delivers no vertical blanks, on which JUCE's Windows windows
// flush their repaints, so without our repaint fallback the window kept its first picture.

namespace
{
    struct WineEditorCase
    {
        const char* name;
        bool receiverListens;
    };

    std::ostream& operator<< (std::ostream& stream, const WineEditorCase& c)   { return stream << c.name; }
}

class WineEditor  : public ::testing::TestWithParam<WineEditorCase> {};

TEST_P (WineEditor, TheWindowsEditorFollowsTheLinkAndShowsTheRateAndBlockSize)
{
    const auto& c = GetParam();
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "Wine needs an X display (Xvfb) for the editor";
    ASSERT_TRUE (fs::exists (windowsHost) && fs::exists (windowsBundle));

    TemporaryFolder folder ("tambrello-wine");
    const auto target = folder.path / "editor.png";

    RefusingPort refusingPort;
    AcceptingListener listener;
    ASSERT_GT (listener.getPort(), 0);
    const auto linkPort = c.receiverListens ? listener.getPort() : refusingPort.getPort();

    ChildProcess host (wine, { windowsHost, "--plugin", windowsPath (windowsBundle), "--rate", "48000", "--block", "512",
                               "--snapshot", windowsPath (target), "--snapshot-after-ms", "3000" },
                       { { "TAMBRELLO_LINK_PORT", std::to_string (linkPort) } });
    auto run = host.finish();
    run.out = withoutCarriageReturns (run.out);

    ASSERT_EQ (run.exitCode, 0) << run.out << run.err;
    EXPECT_NE (run.out.find ("snapshot written"), std::string::npos) << run.out;

    const auto picture = readPng (target);
    ASSERT_TRUE (picture.has_value());
    ASSERT_EQ (std::make_pair (picture->width, picture->height), std::make_pair (editorWidth, editorHeight));

    const auto [orange, green] = iconColoursOf (*picture);
    const auto& [expected, other] = c.receiverListens ? std::pair { green, orange } : std::pair { orange, green };
    EXPECT_GE (expected, 150) << "orange " << orange << ", green " << green;
    EXPECT_LT (other * 10, expected) << "orange " << orange << ", green " << green;

    EXPECT_GE (valueTextPixelsOf (*picture), 100) << "the rate and block-size lines still show their first texts";

    if (c.receiverListens)
    {
        EXPECT_GE (listener.getNumAccepted(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Links, WineEditor, ::testing::Values (
    WineEditorCase { "NoReceiver", false },
    WineEditorCase { "Receiver",   true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
