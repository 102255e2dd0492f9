#pragma once

#include "GrabbedPixels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/** Reads what an X11 window shows straight from the X server, over a display connection of its own.

    The server composes a window's mapped children of the same depth into what it returns, so a
    plug-in editor embedded in the host's window is included, although the plug-in draws it with
    its own copy of JUCE into a window of its own. No snapshot of the host's components could
    show those pixels.

    Kept free of JUCE so that Xlib's macros (None, Status, Bool, ...) never meet JUCE's headers.
    Message thread: while it talks to the server it briefly replaces Xlib's process-wide error
    handler, which the host's and the plug-in's copies of JUCE also use.
*/
class X11WindowGrabber
{
public:
    using Pixels = GrabbedPixels;
    using Handle = unsigned long; // an X11 Window

    /** Opens the display that DISPLAY names. */
    X11WindowGrabber();
    ~X11WindowGrabber();

    bool isOpen() const noexcept { return display != nullptr; }

    /** True when the window has a mapped child covering the area (in the window's pixels) with a
        mapped child of at least the area's size inside it: an embedding window with the embedded
        window shown in it.
    */
    bool showsEmbeddedWindow (unsigned long window, int x, int y, int width, int height);

    /** The area's pixels (in the window's own pixels), or nothing if the server refuses, e.g.
        because the window is not mapped or the area is not wholly on the screen.
    */
    std::optional<Pixels> grab (unsigned long window, int x, int y, int width, int height);

private:
    void* display = nullptr; // Display*, kept opaque to keep Xlib out of this header

    X11WindowGrabber (const X11WindowGrabber&) = delete;
    X11WindowGrabber& operator= (const X11WindowGrabber&) = delete;
};
