#pragma once

#include "WindowGrabber.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

/** Opens a plug-in's editor the way a DAW does and saves a PNG of it.

    The editor comes from the instance's createEditorIfNeeded(): for a VST3 plug-in that is JUCE's
    window around the plug-in's IPlugView, which the plug-in fills with a child X11 window drawn by
    its own copy of JUCE (a child X11 window on Linux, a child window on Windows). It is shown in
    a desktop window of the host's, and once the requested time has passed and the editor has
    drawn itself, exactly the editor's pixels are read back from the windowing system (see
    X11WindowGrabber and Win32WindowGrabber) and written as a PNG.

    The editor window stays open while the message loop runs, so the plug-in's editor keeps
    polling and repainting as it would in a DAW. Message thread; the instance must outlive this
    object, which deletes the editor (and closes its window) when it is destroyed.
*/
class EditorSnapshot : private juce::Timer
{
public:
    /** Called once on the message thread, with the result of the snapshot. It must not delete this
        object before it returns.
    */
    using Callback = std::function<void (juce::Result)>;

    EditorSnapshot (juce::AudioPluginInstance& instance, juce::File target, int afterMilliseconds, Callback onFinished);

    /** Closes the window and deletes the editor, before the instance may be released. */
    ~EditorSnapshot() override;

    /** Fails with one line when no display can be used (on Linux: DISPLAY unset or unreachable). */
    static juce::Result checkDisplay();

    /** Opens the editor in its window and starts waiting for the time to take the snapshot. */
    juce::Result open();

    /** The size of the picture written, once the callback has reported success. */
    juce::Rectangle<int> getWrittenArea() const noexcept { return writtenArea; }

private:
    void timerCallback() override;
    void capture();
    void finish (juce::Result result);
    void close();

    juce::Rectangle<int> getEditorAreaInWindowPixels() const;
    juce::Result writePng (const WindowGrabber::Pixels& pixels);

    juce::AudioPluginInstance& instance;
    const juce::File target;
    const int afterMilliseconds;
    Callback onFinished;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    WindowGrabber grabber;

    double openedAt = 0.0;
    std::optional<WindowGrabber::Pixels> lastPixels;
    double lastPixelsSince = 0.0;
    juce::Rectangle<int> writtenArea;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorSnapshot)
};
