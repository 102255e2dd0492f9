#pragma once

#include "GrabbedPixels.h"

#include <cstdint>
#include <optional>

/** Reads what a window shows with GDI, from the window's own device context.

    The plug-in's editor is a child window of the host's window, drawn by the plug-in's own copy
    of JUCE, so no snapshot of the host's components could show its pixels; the window's device
    context has them, children included.

    Kept free of JUCE so that windows.h never meets JUCE's headers here. Message thread.
*/
class Win32WindowGrabber
{
public:
    using Pixels = GrabbedPixels;
    using Handle = std::uintptr_t; // an HWND

    Win32WindowGrabber() = default;

    /** GDI needs no connection of its own. */
    bool isOpen() const noexcept { return true; }

    /** True when a visible child window of at least the area's size lies inside the window: an
        embedding window with the embedded window shown in it.
    */
    bool showsEmbeddedWindow (Handle window, int x, int y, int width, int height);

    /** The area's pixels (in the window's client pixels), or nothing if GDI refuses. */
    std::optional<Pixels> grab (Handle window, int x, int y, int width, int height);

private:
    Win32WindowGrabber (const Win32WindowGrabber&) = delete;
    Win32WindowGrabber& operator= (const Win32WindowGrabber&) = delete;
};
