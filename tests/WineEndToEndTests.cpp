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

#include "support/BuiltPrograms.h"
#include "EditorPicture.h"
#include "LoopbackListener.h"
#include "EndToEndStreaming.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    namespace fs = std::filesystem;

    std::string fromEnvironment (const char* name, const char* fallback = "")
    {
        const auto* value = std::getenv (name);
        return value != nullptr && *value != 0 ? value : fallback;
    }

    const std::string wine = fromEnvironment ("TAMBRELLO_WINE", "/usr/lib/wine/wine64");
    const std::string windowsHost = fromEnvironment ("TAMBRELLO_WINDOWS_HOST");
    const std::string windowsReceiver = fromEnvironment ("TAMBRELLO_WINDOWS_RECEIVER");
    const std::string windowsBundle = fromEnvironment ("TAMBRELLO_WINDOWS_BUNDLE");

    // The Windows programs keep the display: Wine's windowing wants one.
    const ProgramLauncher windowsHostProgram { windowsHost, wine, {} };
    const ProgramLauncher windowsReceiverProgram { windowsReceiver, wine, {} };
    const ProgramLauncher linuxReceiverProgram { BuiltPrograms::receiverPath, {}, {} };

    constexpr double leadingSilenceSeconds = 0.5;

    struct WineCase
    {
        const char* name;
        bool windowsReceiver;
        int rate;
        int expectedRateField; // what travels in the 16-bit field
    };

    std::ostream& operator<< (std::ostream& stream, const WineCase& c) { return stream << c.name; }
}

//==============================================================================
class WineStreaming : public ::testing::TestWithParam<WineCase>
{
protected:
    void SetUp() override
    {
        for (const auto* file : { &windowsHost, &windowsReceiver, &windowsBundle })
            ASSERT_TRUE (! file->empty() && fs::exists (*file))
                << "set TAMBRELLO_WINDOWS_HOST, _RECEIVER and _BUNDLE (scripts/run-tests.sh windows)";
    }
};

TEST_P (WineStreaming, TheWindowsPluginStreamsSampleExactToTheReceiver)
{
    const auto& c = GetParam();
    const auto& receiverProgram = c.windowsReceiver ? windowsReceiverProgram : linuxReceiverProgram;

    // Stereo with passthrough on: the host's own output is the input.
    expectStreamsSampleExact (windowsHostProgram, receiverProgram, windowsBundle,
                              { { 2, 2, true, false },
                                c.rate,
                                (int) (leadingSilenceSeconds * c.rate),
                                330.0,
                                { "--block", "512" },
                                c.expectedRateField });
}

INSTANTIATE_TEST_SUITE_P (Table, WineStreaming,
                          ::testing::Values (WineCase { "Stereo48kToLinuxReceiver", false, 48000, 48000 },
                                             WineCase { "Rate96kWrapsToLinuxReceiver", false, 96000, 96000 - 65536 },
                                             WineCase { "Stereo48kToWindowsReceiver", true, 48000, 48000 }),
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

    std::ostream& operator<< (std::ostream& stream, const WineEditorCase& c) { return stream << c.name; }
}

class WineEditor : public ::testing::TestWithParam<WineEditorCase>
{};

TEST_P (WineEditor, TheWindowsEditorFollowsTheLinkAndShowsTheRateAndBlockSize)
{
    const auto& c = GetParam();
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "Wine needs an X display (Xvfb) for the editor";
    ASSERT_TRUE (fs::exists (windowsHost) && fs::exists (windowsBundle));

    TemporaryFolder folder ("tambrello-wine");
    const auto target = folder.path / "editor.png";

    RefusingPort refusingPort;
    LoopbackListener listener (LoopbackListener::Behaviour::discard);
    ASSERT_GT (listener.getPort(), 0);
    const auto linkPort = c.receiverListens ? listener.getPort() : refusingPort.getPort();

    ChildProcess host (wine,
                       { windowsHost, "--plugin", windowsHostProgram.pathFor (windowsBundle), "--rate", "48000",
                         "--block", "512", "--snapshot", windowsHostProgram.pathFor (target), "--snapshot-after-ms",
                         "3000" },
                       { { "TAMBRELLO_LINK_PORT", std::to_string (linkPort) } });
    const ShowsOutputOnFailure shownOnFailure ("Windows host", host);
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

INSTANTIATE_TEST_SUITE_P (Links, WineEditor,
                          ::testing::Values (WineEditorCase { "NoReceiver", false },
                                             WineEditorCase { "Receiver", true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
