// Tests of the host's editor snapshot: tambrello-host opens the built plug-in's editor through its
// VST3 view, as a DAW does, and writes a PNG of it, which these tests read back and look at region
// by region: the status icon, the text lines, the word-mark and the plain background.
//
// They need an X display (CTest starts Xvfb for them and sets DISPLAY) and skip without
// one, except the test that --snapshot then fails cleanly. The plug-in's link is pointed at a
// loopback port of the test's own through TAMBRELLO_LINK_PORT: one held bound but not listening
// (the icon must be orange) or one with a listener that accepts and reads (the icon must be green).

#include "EditorPicture.h"
#include "LoopbackListener.h"
#include "HostProgramTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

    namespace fs = std::filesystem;

    //==============================================================================
    class SnapshotTest : public HostProgramTest
    {
    protected:
        void SetUp() override
        {
            HostProgramTest::SetUp();

            if (HasFatalFailure())
                return;

            const auto* display = std::getenv ("DISPLAY");

            if (display == nullptr || *display == '\0')
                GTEST_SKIP() << "no X display: DISPLAY is not set (CTest starts Xvfb for these tests)";
        }

        /** Runs the host on the plug-in with its link pointed at the given port. */
        RunResult run (const std::vector<std::string>& extraArguments, int linkPort)
        {
            std::vector<std::string> arguments { "--plugin", bundlePath };
            arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());

            return HostProgramTest::run (arguments, { { "TAMBRELLO_LINK_PORT", std::to_string (linkPort) } });
        }

        /** Takes a snapshot and reads it back; fails the test unless the host reports it as written. */
        std::optional<Picture> snapshot (const std::vector<std::string>& extraArguments, int linkPort)
        {
            const auto file = folder.path / "editor.png";
            auto arguments = extraArguments;
            arguments.insert (arguments.end(), { "--snapshot", file.string() });

            const auto result = run (arguments, linkPort);
            EXPECT_EQ (result.exitCode, 0) << result.err;
            EXPECT_EQ (result.reportValue ("snapshot written"), file.string() + " (500x200)") << result.out;

            if (result.exitCode != 0 || ! fs::exists (file))
                return std::nullopt;

            return readPng (file);
        }
    };

    //==============================================================================
    // The icon's colour follows the link: orange while nothing listens on the port, green once the
    // plug-in has connected to a listener there. Rates and block sizes vary the rest of the window,
    // never the size of the picture.

    struct IconCase
    {
        std::string name;
        bool receiverListens;
        std::vector<std::string> arguments;
    };

    std::ostream& operator<< (std::ostream& stream, const IconCase& c) { return stream << c.name; }

    class SnapshotIconTest : public SnapshotTest, public ::testing::WithParamInterface<IconCase>
    {};

    TEST_P (SnapshotIconTest, IconColourFollowsTheLink)
    {
        const auto& c = GetParam();

        LoopbackListener listener (LoopbackListener::Behaviour::discard);
        ASSERT_GT (listener.getPort(), 0);

        const auto picture = snapshot (c.arguments, c.receiverListens ? listener.getPort() : refusingPort.getPort());
        ASSERT_TRUE (picture.has_value());
        ASSERT_EQ (picture->width, editorWidth);
        ASSERT_EQ (picture->height, editorHeight);

        const auto [orange, green] = iconColoursOf (*picture);
        const auto& [expected, other] = c.receiverListens ? std::pair { green, orange } : std::pair { orange, green };

        EXPECT_GE (expected, 150) << "orange " << orange << ", green " << green;
        EXPECT_LT (other * 10, expected) << "orange " << orange << ", green " << green;

        // The poll has replaced the first texts with the prepared rate and block size.
        EXPECT_GE (valueTextPixelsOf (*picture), 100);

        if (c.receiverListens)
        {
            EXPECT_GE (listener.getNumAccepted(), 1);
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Links, SnapshotIconTest,
        ::testing::Values (IconCase { "NoReceiver", false, {} }, IconCase { "Receiver", true, {} },
                           IconCase { "NoReceiverAt44100Block256", false, { "--rate", "44100", "--block", "256" } },
                           IconCase {
                               "ReceiverWhileAudioPlays", true, { "--tone", "440", "--seconds", "2", "--realtime" } }),
        [] (const ::testing::TestParamInfo<IconCase>& testInfo) { return testInfo.param.name; });

    //==============================================================================
    TEST_F (SnapshotTest, ShowsTheEditorsLayout)
    {
        const auto picture = snapshot ({}, refusingPort.getPort());
        ASSERT_TRUE (picture.has_value());
        ASSERT_EQ (picture->width, editorWidth);
        ASSERT_EQ (picture->height, editorHeight);

        // Four lines down the left half, each 30 pixels high from y 20: the "Audio passthrough" toggle,
        // "Sampling rate 48000 Hz", "Block size 512 samples" and the smaller version line.
        const char* lineNames[] { "toggle", "sampling rate", "block size", "version" };

        for (int line = 0; line < 4; ++line)
        {
            EXPECT_GE (picture->count (50, 20 + 30 * line, 300, 50 + 30 * line, isLight), 20)
                << "no text drawn on the " << lineNames[line] << " line";
        }

        // The word-mark in the bottom-right corner (x 333..495, y 154..195).
        EXPECT_GE (picture->count (333, 150, 495, 195, [] (Rgb c) { return ! isBackground (c); }), 300);

        // Below the text lines on the left nothing is drawn but the background.
        EXPECT_EQ (picture->count (0, 150, 300, 200, isBackground), 300 * 50);
    }

    TEST_F (SnapshotTest, AudioIsProcessedAsUsualWhileTheEditorIsOpen)
    {
        const auto file = folder.path / "editor.png";
        const auto result = run ({ "--tone", "440", "--seconds", "0.5", "--output", (folder.path / "out.wav").string(),
                                   "--snapshot", file.string(), "--snapshot-after-ms", "300" },
                                 refusingPort.getPort());

        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.reportValue ("snapshot written"), file.string() + " (500x200)");
        EXPECT_EQ (result.reportValue ("samples processed"), "24000");
        EXPECT_EQ (result.reportValue ("output equals input").value_or ("").rfind ("yes (", 0), 0u) << result.out;
        EXPECT_TRUE (fs::exists (folder.path / "out.wav"));
    }

    TEST_F (SnapshotTest, ATargetInAMissingFolderFailsBeforeLoading)
    {
        const auto result =
            run ({ "--snapshot", (folder.path / "missing" / "editor.png").string() }, refusingPort.getPort());

        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errorLines().size(), 1u) << result.err;
        EXPECT_NE (result.err.find ("folder does not exist"), std::string::npos) << result.err;
        EXPECT_EQ (result.reportValue ("plugin"), std::nullopt) << "the plug-in must not have been loaded";
    }

    //==============================================================================
    // Needs no display: that is what it checks.
    using SnapshotWithoutDisplay = HostProgramTest;

    TEST_F (SnapshotWithoutDisplay, FailsWithOneLineAndWritesNothing)
    {
        const auto file = folder.path / "editor.png";
        const auto result =
            run ({ "--plugin", bundlePath, "--snapshot", file.string() },
                 { { "DISPLAY", std::nullopt }, { "TAMBRELLO_LINK_PORT", std::to_string (refusingPort.getPort()) } });

        EXPECT_EQ (result.exitCode, 1);
        ASSERT_EQ (result.errorLines().size(), 1u) << result.err;
        EXPECT_EQ (result.errorLines().front().rfind ("tambrello-host: --snapshot needs an X display", 0), 0u)
            << result.err;
        EXPECT_FALSE (fs::exists (file));
    }

} // namespace
