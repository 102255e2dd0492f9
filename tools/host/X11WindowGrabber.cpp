/*
 * Uses its own connection to the X server to check that a window holds a visible embedded one, and
 * to read an area back as opaque ARGB. Both methods give up early without a connection, then run
 * their requests inside an error trap, because a window can change between two requests. The trap
 * counts in a global, so two traps must not be active at once, nested or on different threads.
 * Pixels are decoded through colour masks, so the layout need not be 8 bits per channel.
 */
#include "X11WindowGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace
{
    Display* asDisplay (void* display) { return static_cast<Display*> (display); }

    // Global because Xlib passes its error handler no pointer of the caller's.
    int numErrorsTrapped = 0;

    // Xlib ignores the returned value; what matters is that the handler returns at all, which lets
    // the process go on.
    int countError (Display*, XErrorEvent*)
    {
        ++numErrorsTrapped;
        return 0;
    }

    /** Turns the X errors of a few requests into a flag instead of Xlib's default, which would
        end the process (a window can vanish or unmap between two requests).
    */
    class ScopedErrorTrap
    {
    public:
        // Syncing first delivers the errors of earlier requests to the previous handler, so that
        // they are not counted here.
        explicit ScopedErrorTrap (Display* displayToUse) : display (displayToUse)
        {
            XSync (display, False);
            numErrorsTrapped = 0;
            previous = XSetErrorHandler (countError);
        }

        // Syncs before restoring the handler, so that late errors from the trapped requests do not
        // reach the previous one.
        ~ScopedErrorTrap()
        {
            XSync (display, False);
            XSetErrorHandler (previous);
        }

        // Requests are buffered and their errors arrive later, so the count is only final after a
        // round trip to the server.
        bool anyErrors()
        {
            XSync (display, False);
            return numErrorsTrapped > 0;
        }

    private:
        Display* display;
        XErrorHandler previous = nullptr;
    };

    // Copies the list so that Xlib's own allocation can be freed here. It holds direct children
    // only, and is empty if the query fails.
    std::vector<Window> getChildren (Display* display, Window window)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int numChildren = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
            return {};

        std::vector<Window> result (children, children + numChildren);

        if (children != nullptr)
            XFree (children);

        return result;
    }

    // Viewable means that the window and all its ancestors are mapped. The attributes are filled
    // in as well, and callers read the geometry from them afterwards.
    bool isViewable (Display* display, Window window, XWindowAttributes& attributes)
    {
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    /** Scales one colour channel, whatever its mask, to 8 bits. */
    std::uint32_t channelOf (unsigned long pixel, unsigned long mask)
    {
        // Without a set bit, the loop below would never find its end.
        if (mask == 0)
            return 0;

        int shift = 0;

        while (((mask >> shift) & 1) == 0)
            ++shift;

        // Adding half the maximum rounds to nearest. With a mask of 0x07e0 the shift is 5 and the
        // maximum 63, so a value of 32 gives (8160 + 31) / 63 = 130, and 63 gives 255.
        const auto maximum = mask >> shift;
        const auto value = (pixel & mask) >> shift;
        return (std::uint32_t) ((value * 255 + maximum / 2) / maximum);
    }
}

//==============================================================================
X11WindowGrabber::X11WindowGrabber() : display (XOpenDisplay (nullptr)) {}

// The pointer is null when the server could not be reached, and XCloseDisplay must not be given
// that.
X11WindowGrabber::~X11WindowGrabber()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool X11WindowGrabber::showsEmbeddedWindow (unsigned long window, int x, int y, int width, int height)
{
    if (display == nullptr)
        return false;

    auto* dpy = asDisplay (display);
    ScopedErrorTrap trap (dpy);
    XWindowAttributes attributes;

    if (! isViewable (dpy, (Window) window, attributes))
        return false;

    for (const auto child : getChildren (dpy, (Window) window))
    {
        // Positions are relative to the parent, and the child must cover the whole area: for 300 x
        // 200 at (10, 20), it must start at or before that point and reach at least (310, 220).
        if (! isViewable (dpy, child, attributes) || attributes.x > x || attributes.y > y
            || attributes.x + attributes.width < x + width || attributes.y + attributes.height < y + height)
            continue;

        // The covering child is just the embedding window; something viewable and large enough
        // must also be inside it. An error trapped by then makes the answer false, as the
        // attributes may be out of date.
        for (const auto grandChild : getChildren (dpy, child))
            if (isViewable (dpy, grandChild, attributes) && attributes.width >= width && attributes.height >= height)
                return ! trap.anyErrors();
    }

    return false;
}

std::optional<X11WindowGrabber::Pixels> X11WindowGrabber::grab (unsigned long window, int x, int y, int width,
                                                                int height)
{
    if (display == nullptr || width <= 0 || height <= 0)
        return std::nullopt;

    auto* dpy = asDisplay (display);
    ScopedErrorTrap trap (dpy);
    XWindowAttributes attributes;

    if (XGetWindowAttributes (dpy, (Window) window, &attributes) == 0 || attributes.visual == nullptr)
        return std::nullopt;

    // The server refuses an area that reaches outside the window or a window that is not viewable;
    // the trap turns that into a null image.
    auto* image =
        XGetImage (dpy, (Window) window, x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);

    // An image can arrive although an error was trapped, so it is freed here before giving up.
    if (image == nullptr || trap.anyErrors())
    {
        if (image != nullptr)
            XDestroyImage (image);

        return std::nullopt;
    }

    // The masks of the image itself, where the server filled them in, else those of the window's visual.
    const auto redMask = image->red_mask != 0 ? image->red_mask : attributes.visual->red_mask;
    const auto greenMask = image->green_mask != 0 ? image->green_mask : attributes.visual->green_mask;
    const auto blueMask = image->blue_mask != 0 ? image->blue_mask : attributes.visual->blue_mask;

    Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.argb.reserve ((size_t) width * (size_t) height);

    // Row by row, so the pixel at (column, row) lands at index row * width + column.
    for (int row = 0; row < height; ++row)
    {
        for (int column = 0; column < width; ++column)
        {
            // XGetPixel deals with the image's byte order and pixel size, which leaves just the
            // masks to apply.
            const auto pixel = XGetPixel (image, column, row);
            pixels.argb.push_back (0xff000000u | (channelOf (pixel, redMask) << 16)
                                   | (channelOf (pixel, greenMask) << 8) | channelOf (pixel, blueMask));
        }
    }

    XDestroyImage (image);
    return pixels;
}
