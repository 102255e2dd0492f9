/*
 * Runs the plug-in's editor on a real processor and checks its fixed layout, its status texts and
 * link icon, and its passthrough toggle. The fixture gives each test a fresh listener, processor
 * and editor; a test changes the processor, polls the editor or lets its timer do so, then reads
 * the labels, image and toggle. The result of a poll is checked too, as the sign that a repaint is
 * due. Parameter notifications are recorded along the way, which lets the toggle tests tell a
 * write to the parameter from a mere change of display.
 */
#include "editor/EditorImages.h"
#include "editor/PluginEditor.h"

#include "support/HostNotifications.h"
#include "support/LinkPortForProcessors.h"
#include "support/LoopbackListener.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
    // JUCE compares images by their shared pixel data, not pixel by pixel, so this holds only if
    // the component was given the very image that EditorImages hands out. An equal-looking copy
    // would not match.
    bool shows (juce::ImageComponent& component, const juce::Image& image) { return component.getImage() == image; }

    /** A processor whose links reach a test listener, and an editor on it. */
    struct EditorFixture : public ::testing::Test
    {
        // The order of these members matters: the listener supplies the port number, and the port
        // is set before the processor is constructed. The listener is held by pointer so that a
        // test can close it midway with reset().
        std::unique_ptr<LoopbackListener> listener = std::make_unique<LoopbackListener>();
        ScopedLinkPort port { listener->getPort() };
        TambrelloPluginAudioProcessor processor;
        // Declared after the processor and so destroyed before it, which is why TearDown() has to
        // unregister it first.
        HostNotifications notifications;
        std::unique_ptr<TambrelloPluginAudioProcessorEditor> editor;

        void SetUp() override
        {
            processor.addListener (&notifications);
            openEditor();
        }

        void TearDown() override
        {
            // JUCE requires an editor to be deleted before the processor that created it.
            editor.reset();
            processor.removeListener (&notifications);
        }

        void openEditor()
        {
            // Deletes the old editor before createEditor() runs. With the next line alone, the new
            // editor would be built while the old one was still alive.
            editor.reset();
            editor.reset (static_cast<TambrelloPluginAudioProcessorEditor*> (processor.createEditor()));
        }

        /** As JUCE's wrappers do: the framework's rate is set just before prepareToPlay. */
        void prepare (double rate, int blockSize)
        {
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
        }

        juce::String bufferSizeText() { return editor->getBufferSizeLabel().getText(); }
        juce::String samplingRateText() { return editor->getSamplingRateLabel().getText(); }
        bool showsConnected() { return shows (editor->getStatusImage(), EditorImages::getPlugConnected()); }
        bool showsDisconnected() { return shows (editor->getStatusImage(), EditorImages::getPlugDisconnected()); }

        /** A real click on the toggle, delivered through the message loop as a mouse click is. */
        void click()
        {
            // triggerClick() only posts the click, so the state is remembered here and the wait
            // ends once it has flipped. A failed wait returns from click() alone; the calling test
            // carries on.
            const auto before = editor->getPassthroughButton().getToggleState();
            editor->getPassthroughButton().triggerClick();
            ASSERT_TRUE (waitUntil ([&] { return editor->getPassthroughButton().getToggleState() != before; }));
        }
    };

    using EditorLayout = EditorFixture;
    using EditorStatus = EditorFixture;
    using EditorToggle = EditorFixture;
}

//==============================================================================
TEST_F (EditorLayout, IsAFixed500By200WindowWithTheChildrenWhereTheyBelong)
{
    EXPECT_EQ (editor->getWidth(), 500);
    EXPECT_EQ (editor->getHeight(), 200);
    EXPECT_FALSE (editor->isResizable());

    // A host asking for another size is held to 500 x 200.
    editor->setBoundsConstrained ({ 0, 0, 800, 600 });
    // The position asked for is kept and only the size is overruled.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 500, 200));

    // Four rows, each 30 high, follow one another without a gap from y = 20: 20, 50, 80, 110. The
    // icon's right edge, 400 + 100, meets the window's edge at 500.
    EXPECT_EQ (editor->getPassthroughButton().getBounds(), juce::Rectangle<int> (50, 20, 250, 30));
    EXPECT_EQ (editor->getSamplingRateLabel().getBounds(), juce::Rectangle<int> (50, 50, 250, 30));
    EXPECT_EQ (editor->getBufferSizeLabel().getBounds(), juce::Rectangle<int> (50, 80, 250, 30));
    EXPECT_EQ (editor->getVersionLabel().getBounds(), juce::Rectangle<int> (50, 110, 250, 30));
    EXPECT_EQ (editor->getStatusImage().getBounds(), juce::Rectangle<int> (400, 24, 100, 40));

    EXPECT_FLOAT_EQ (editor->getVersionLabel().getFont().getHeight(), 10.5f);
    // Lays out a second time by hand: a height worked out from the label's current font would
    // change with every call.
    editor->resized();
    EXPECT_FLOAT_EQ (editor->getVersionLabel().getFont().getHeight(), 10.5f)
        << "repeated layouts must not shrink it again";

    EXPECT_EQ (editor->getPassthroughButton().getButtonText(), "Audio passthrough");
    EXPECT_EQ (editor->getBufferSizeLabel().getName(), "buffer size");
    EXPECT_EQ (editor->getSamplingRateLabel().getName(), "sampling rate");
    EXPECT_EQ (editor->getVersionLabel().getName(), "version");
}

TEST_F (EditorLayout, StartsDisconnectedWithPlaceholderTextsAndTheParametersState)
{
    EXPECT_TRUE (showsDisconnected());
    EXPECT_EQ (bufferSizeText(), "Buffer Size --");
    EXPECT_EQ (samplingRateText(), "Sampling rate --");
    EXPECT_EQ (editor->getVersionLabel().getText(), "Version 1.1.0");
    EXPECT_TRUE (editor->getPassthroughButton().getToggleState());

    // Opening an editor on a processor with passthrough off shows it off, and writes nothing.
    *processor.passthrough = false;
    // Assigning a new value to the parameter notifies listeners as well, so that entry is cleared
    // and whatever is recorded afterwards comes from opening the editor.
    notifications.values.clear();
    openEditor();
    EXPECT_FALSE (editor->getPassthroughButton().getToggleState());
    EXPECT_TRUE (notifications.values.empty());
}

TEST_F (EditorLayout, PaintsTheBackgroundAndTheWordmarkInTheBottomRightCorner)
{
    // Renders the editor into an image, so pixels can be read without a window on screen.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), false);
    const auto background = editor->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    EXPECT_EQ (snapshot.getPixelAt (5, 195), background);
    EXPECT_EQ (snapshot.getPixelAt (340, 120), background) << "nothing above the word-mark";

    // Somewhere in the word-mark's 162 x 41 area (x 333, y 154) something is drawn.
    auto drawnPixels = 0;

    // Scans one pixel inside the area's edges: x 334 to 494 and y 155 to 194, which is 161 x 40 =
    // 6440 pixels.
    for (auto y = 155; y < 195; ++y)
        for (auto x = 334; x < 495; ++x)
            if (snapshot.getPixelAt (x, y) != background)
                ++drawnPixels;

    // About 3 % of the scanned pixels: enough to rule out a few stray ones, without tying the test
    // to the exact drawing.
    EXPECT_GT (drawnPixels, 200);
}

//==============================================================================
TEST_F (EditorStatus, NothingChangesWhileTheProcessorWasNeverPrepared)
{
    for (auto tick = 0; tick < 3; ++tick)
        EXPECT_FALSE (editor->pollProcessor());

    EXPECT_EQ (bufferSizeText(), "Buffer Size --");
    EXPECT_EQ (samplingRateText(), "Sampling rate --");
    EXPECT_TRUE (showsDisconnected());
}

TEST_F (EditorStatus, ShowsBlockSizeAndRateAfterPrepareAndRepaintsOnlyOnChange)
{
    listener.reset(); // no desktop application: the icon must stay orange
    prepare (44100.0, 512);

    EXPECT_TRUE (editor->pollProcessor());
    EXPECT_EQ (bufferSizeText(), "Block size 512 samples");
    EXPECT_EQ (samplingRateText(), "Sampling rate 44100 Hz");
    EXPECT_TRUE (showsDisconnected());

    EXPECT_FALSE (editor->pollProcessor()) << "nothing changed, so no repaint";

    prepare (48000.0, 512);
    // Only the rate differs from the last poll, so the rate alone must be enough to report a
    // change.
    EXPECT_TRUE (editor->pollProcessor());
    EXPECT_EQ (samplingRateText(), "Sampling rate 48000 Hz");
}

TEST_F (EditorStatus, TheIconFollowsTheLinkUpAndDown)
{
    prepare (48000.0, 256);
    // The link connects in the background, so a poll made straight after prepare() could still
    // find it down.
    ASSERT_TRUE (waitUntil ([&] { return processor.appLink->isConnected(); }));

    editor->pollProcessor();
    EXPECT_TRUE (showsConnected());

    listener.reset();
    // The link notices the closed connection a little later; polling before that would still show
    // it connected.
    ASSERT_TRUE (waitUntil ([&] { return ! processor.appLink->isConnected(); }));
    EXPECT_TRUE (editor->pollProcessor());
    EXPECT_TRUE (showsDisconnected());
}

TEST_F (EditorStatus, ReleaseShowsDashesForTheBlockSizeAndKeepsTheRateText)
{
    prepare (44100.0, 512);
    ASSERT_TRUE (waitUntil ([&] { return processor.appLink->isConnected(); }));
    editor->pollProcessor();
    ASSERT_TRUE (showsConnected());

    processor.releaseResources();
    EXPECT_TRUE (editor->pollProcessor());
    // Not the text an editor starts with, "Buffer Size --": this one appears when a block size
    // that was shown falls back to zero.
    EXPECT_EQ (bufferSizeText(), "Block size --");
    EXPECT_EQ (samplingRateText(), "Sampling rate 44100 Hz");
    EXPECT_TRUE (showsDisconnected());
}

TEST_F (EditorStatus, AFractionalRateShowsItsWholeHertzAndIsRebuiltEveryTick)
{
    prepare (44100.5, 128);

    // The rate never changes here, yet each poll must report a change while the text stays at
    // 44100, the fraction being cut off.
    for (auto tick = 0; tick < 3; ++tick)
    {
        EXPECT_TRUE (editor->pollProcessor()) << "tick " << tick;
        EXPECT_EQ (samplingRateText(), "Sampling rate 44100 Hz");
    }
}

TEST_F (EditorStatus, AProcessorPreparedAgainAtTheSameRateShowsTheRateAgain)
{
    prepare (48000.0, 256);
    processor.releaseResources();
    openEditor();

    // Opened while released: JUCE still reports the last rate, but there is nothing to show.
    EXPECT_TRUE (editor->pollProcessor());
    // The poll reported a change although both texts still hold their placeholders, so a true
    // result does not prove that a text differs.
    EXPECT_EQ (samplingRateText(), "Sampling rate --");
    EXPECT_EQ (bufferSizeText(), "Buffer Size --") << "the block size never changed from zero";

    // The same rate as before the release: it must appear even though the host's value never
    // changed in between.
    prepare (48000.0, 256);
    EXPECT_TRUE (editor->pollProcessor());
    EXPECT_EQ (bufferSizeText(), "Block size 256 samples");
    EXPECT_EQ (samplingRateText(), "Sampling rate 48000 Hz");
}

TEST_F (EditorStatus, AReopenedEditorStartsAfresh)
{
    prepare (48000.0, 64);
    ASSERT_TRUE (waitUntil ([&] { return processor.appLink->isConnected(); }));
    editor->pollProcessor();
    ASSERT_TRUE (showsConnected());

    // The processor stays prepared and connected throughout, so what the new editor shows before
    // its first poll is its own starting state.
    openEditor();
    EXPECT_TRUE (showsDisconnected());
    EXPECT_EQ (bufferSizeText(), "Buffer Size --");
    EXPECT_EQ (samplingRateText(), "Sampling rate --");

    EXPECT_TRUE (editor->pollProcessor());
    EXPECT_TRUE (showsConnected());
    EXPECT_EQ (bufferSizeText(), "Block size 64 samples");
}

TEST_F (EditorStatus, TheTimerPollsByItself)
{
    prepare (96000.0, 1024);
    // No poll is made by hand here; only the editor's timer can bring the text in, within 5
    // seconds.
    EXPECT_TRUE (waitUntil ([&] { return bufferSizeText() == "Block size 1024 samples"; }, 5.0));
    EXPECT_EQ (samplingRateText(), "Sampling rate 96000 Hz");
}

//==============================================================================
TEST_F (EditorToggle, EachChangingClickWritesOneOrZeroAndNotifiesTheHostOnce)
{
    click();
    EXPECT_FALSE (processor.passthrough->get());
    // Comparing the whole list checks the number and order of the notifications as well as their
    // values, so a doubled one would fail.
    EXPECT_EQ (notifications.values, (std::vector<float> { 0.0f }));

    click();
    EXPECT_TRUE (processor.passthrough->get());
    EXPECT_EQ (notifications.values, (std::vector<float> { 0.0f, 1.0f }));
}

TEST_F (EditorToggle, AClickThatFindsTheParameterAlreadyThereWritesNothing)
{
    // The host switches passthrough off between two ticks; the toggle still shows on.
    processor.passthrough->setValueNotifyingHost (0.0f);
    notifications.values.clear();
    ASSERT_TRUE (editor->getPassthroughButton().getToggleState());

    // The toggle goes from on to off and so meets a parameter that is already off: there is
    // nothing to write. The next click turns it on, which differs from the parameter, and 1 is
    // written.
    click();
    EXPECT_FALSE (editor->getPassthroughButton().getToggleState());
    EXPECT_TRUE (notifications.values.empty());

    click();
    EXPECT_TRUE (processor.passthrough->get());
    EXPECT_EQ (notifications.values, (std::vector<float> { 1.0f }));
}

TEST_F (EditorToggle, TheToggleFollowsTheParameterWithoutWritingItBack)
{
    processor.passthrough->setValueNotifyingHost (0.0f); // automation or a restored project
    notifications.values.clear();

    editor->pollProcessor();
    EXPECT_FALSE (editor->getPassthroughButton().getToggleState());

    processor.setStateInformation ("\x01", 1);
    // Drops whatever restoring the state has notified, so that only a write caused by the poll
    // below could fill the list.
    notifications.values.clear();
    editor->pollProcessor();
    EXPECT_TRUE (editor->getPassthroughButton().getToggleState());

    EXPECT_TRUE (nothingHappensWithin (200, [&] { return ! notifications.values.empty(); },
                                       "following the parameter must not write it, and a write made "
                                       "through the message loop would be notified within this time"));
}
