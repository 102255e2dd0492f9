#include "EditorSnapshot.h"

namespace
{
    // How often the host looks whether it is time, and whether the editor has drawn itself.
    constexpr int checkIntervalMilliseconds = 20;

    // The editor counts as fully drawn once the same pixels have been read for this long.
    constexpr double steadyMilliseconds = 150.0;

    // How long after the requested time the editor may take to appear before the run fails.
    constexpr double drawDeadlineMilliseconds = 15000.0;

    /** The DAW-like window that holds the editor. Only the host closes it, so the close button of
        a window manager is ignored.
    */
    class EditorWindow : public juce::DocumentWindow
    {
    public:
        explicit EditorWindow (const juce::String& title)
            : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setResizable (false, false);
        }

        void closeButtonPressed() override {}
    };
}

//==============================================================================
EditorSnapshot::EditorSnapshot (juce::AudioPluginInstance& instanceToShow, juce::File targetFile,
                                int afterMillisecondsToUse, Callback onFinishedCallback)
    : instance (instanceToShow),
      target (std::move (targetFile)),
      afterMilliseconds (afterMillisecondsToUse),
      onFinished (std::move (onFinishedCallback))
{}

EditorSnapshot::~EditorSnapshot()
{
    JUCE_ASSERT_MESSAGE_THREAD

    stopTimer();
    close();
}

juce::Result EditorSnapshot::checkDisplay()
{
#if JUCE_WINDOWS
    if (! WindowGrabber().isOpen())
        return juce::Result::fail ("--snapshot cannot read the screen");
#else
    const auto displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (displayName.isEmpty())
        return juce::Result::fail ("--snapshot needs an X display, and DISPLAY is not set (run it under Xvfb)");

    if (! WindowGrabber().isOpen())
        return juce::Result::fail ("--snapshot cannot open the X display " + displayName.quoted());

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return juce::Result::fail ("--snapshot finds no screen on the X display " + displayName.quoted());
#endif

    return juce::Result::ok();
}

juce::Result EditorSnapshot::open()
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (editor == nullptr);

    // As a DAW asks: the instance creates the editor, and whoever asked owns it.
    editor.reset (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return juce::Result::fail ("the plug-in " + instance.getName().quoted() + " has no editor to show");

    window = std::make_unique<EditorWindow> (instance.getName() + " - tambrello-host");

    // The window follows the editor's size, which the plug-in's view may still change once attached.
    window->setContentNonOwned (editor.get(), true);
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    window->toFront (false);

    openedAt = juce::Time::getMillisecondCounterHiRes();
    startTimer (checkIntervalMilliseconds);
    return juce::Result::ok();
}

//==============================================================================
void EditorSnapshot::timerCallback()
{
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - openedAt;

    if (elapsed < afterMilliseconds)
        return;

    if (elapsed > afterMilliseconds + drawDeadlineMilliseconds)
        return finish (juce::Result::fail ("the plug-in's editor did not show within "
                                           + juce::String ((int) drawDeadlineMilliseconds)
                                           + " ms of the snapshot time"));

    capture();
}

void EditorSnapshot::capture()
{
    auto* peer = window->getPeer();

    if (peer == nullptr)
        return;

    const auto area = getEditorAreaInWindowPixels();
    const auto handle = (WindowGrabber::Handle) (juce::pointer_sized_uint) peer->getNativeHandle();

    // Without a window manager nothing waits for the windows to map or the plug-in to paint: until
    // its window is shown inside ours and has drawn something, keep the message loop running.
    if (! grabber.showsEmbeddedWindow (handle, area.getX(), area.getY(), area.getWidth(), area.getHeight()))
    {
        lastPixels.reset();
        return;
    }

    auto pixels = grabber.grab (handle, area.getX(), area.getY(), area.getWidth(), area.getHeight());

    if (! pixels.has_value() || pixels->isUniform())
    {
        lastPixels.reset();
        return;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();

    // A repaint may be half done when the pixels are read; the same pixels a little later are not.
    if (lastPixels.has_value() && *lastPixels == *pixels)
    {
        if (now - lastPixelsSince >= steadyMilliseconds)
            finish (writePng (*pixels));

        return;
    }

    lastPixels = std::move (pixels);
    lastPixelsSince = now;
}

juce::Rectangle<int> EditorSnapshot::getEditorAreaInWindowPixels() const
{
    // Only the editor, wherever it sits in the window: a title bar or a larger window adds nothing.
    const auto area = window->getLocalArea (editor.get(), editor->getLocalBounds());

    auto scale = (double) juce::Desktop::getInstance().getGlobalScaleFactor();

    if (auto* peer = window->getPeer())
        scale *= peer->getPlatformScaleFactor();

    return (area.toDouble() * scale).getSmallestIntegerContainer();
}

juce::Result EditorSnapshot::writePng (const WindowGrabber::Pixels& pixels)
{
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);

    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                data.setPixelColour (x, y, juce::Colour (pixels.argb[(size_t) (y * pixels.width + x)]));
    }

    // On a scaled screen the window holds more pixels than the editor's size: the picture keeps the editor's.
    const auto editorSize = editor->getLocalBounds();

    if (image.getBounds() != editorSize)
        image = image.rescaled (editorSize.getWidth(), editorSize.getHeight(), juce::Graphics::highResamplingQuality);

    const auto cannotWrite = juce::Result::fail ("cannot write the snapshot " + target.getFullPathName());

    if (target.isDirectory() || (target.existsAsFile() && ! target.deleteFile()))
        return cannotWrite;

    juce::FileOutputStream stream (target);

    if (stream.failedToOpen())
        return cannotWrite;

    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, stream))
        return cannotWrite;

    stream.flush();

    if (stream.getStatus().failed())
        return cannotWrite;

    writtenArea = image.getBounds();
    return juce::Result::ok();
}

//==============================================================================
void EditorSnapshot::finish (juce::Result result)
{
    if (finished)
        return;

    finished = true;
    stopTimer();
    onFinished (result);
}

void EditorSnapshot::close()
{
    // The editor leaves the window, and is deleted (so the plug-in's view is removed and released)
    // while the instance is still there and active; the window goes last.
    if (window != nullptr)
        window->clearContentComponent();

    editor.reset();
    window.reset();
}
