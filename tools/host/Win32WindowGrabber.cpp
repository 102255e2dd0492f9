/*
 * Tells whether a window has a large enough visible window inside it, and copies an area of a
 * window into plain memory. The check enumerates descendants until one fits. The grab goes from
 * the window's device context through a 32-bit memory bitmap into a vector, and releases its GDI
 * objects before returning. Neither keeps state between calls.
 */
#include "Win32WindowGrabber.h"

#include <windows.h>

namespace
{
    // Travels through the enumeration's LPARAM: the wanted size goes in, the answer comes out. It
    // can live on the caller's stack because EnumChildWindows returns only after its last
    // callback.
    struct ChildSearch
    {
        int width, height;
        bool found = false;
    };

    BOOL CALLBACK checkChild (HWND child, LPARAM parameter)
    {
        auto& search = *reinterpret_cast<ChildSearch*> (parameter);
        RECT bounds {};

        // For a wanted 800 x 600, a child of exactly that size ends the enumeration with FALSE,
        // while one of 799 x 600 lets it go on.
        if (::IsWindowVisible (child) && ::GetClientRect (child, &bounds) && bounds.right - bounds.left >= search.width
            && bounds.bottom - bounds.top >= search.height)
        {
            search.found = true;
            return FALSE;
        }

        return TRUE;
    }
}

// The position is ignored: a descendant at any depth counts by visibility and size alone.
bool Win32WindowGrabber::showsEmbeddedWindow (Handle window, int, int, int width, int height)
{
    const auto hwnd = reinterpret_cast<HWND> (window);

    if (! ::IsWindowVisible (hwnd))
        return false;

    // The host's editor window holds a child for the plug-in's view, which holds the plug-in's own.
    ChildSearch search { width, height };
    ::EnumChildWindows (hwnd, checkChild, reinterpret_cast<LPARAM> (&search));
    return search.found;
}

std::optional<Win32WindowGrabber::Pixels> Win32WindowGrabber::grab (Handle window, int x, int y, int width, int height)
{
    const auto hwnd = reinterpret_cast<HWND> (window);

    // A negative height would flip the row order below, and either negative size would turn huge
    // when cast to size_t.
    if (width <= 0 || height <= 0)
        return {};

    // Not clipped by the children: their pixels are what the picture is for.
    auto* source = ::GetDCEx (hwnd, nullptr, DCX_CACHE);

    if (source == nullptr)
        return {};

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    // At four bytes a pixel, rows need no padding, so the bitmap reads as one array of width *
    // height values.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    auto* bitmap = ::CreateDIBSection (source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* target = ::CreateCompatibleDC (source);
    std::optional<Pixels> result;

    if (bitmap != nullptr && target != nullptr)
    {
        // The earlier object is kept to be selected back, since a bitmap must not be deleted while
        // a device context holds it.
        auto* previous = ::SelectObject (target, bitmap);

        // GDI may batch the copy, so it is flushed before the bitmap's memory is read directly.
        if (::BitBlt (target, 0, 0, width, height, source, x, y, SRCCOPY))
        {
            ::GdiFlush();
            Pixels pixels;
            pixels.width = width;
            pixels.height = height;
            pixels.argb.resize ((size_t) width * (size_t) height);

            const auto* rows = static_cast<const std::uint32_t*> (bits);

            // The top byte of a BI_RGB pixel carries no alpha, so it is forced opaque: 0x00336699
            // becomes 0xff336699.
            for (size_t i = 0; i < pixels.argb.size(); ++i)
                pixels.argb[i] = 0xff000000u | (rows[i] & 0x00ffffffu);

            result = std::move (pixels);
        }

        ::SelectObject (target, previous);
    }

    if (target != nullptr)
        ::DeleteDC (target);

    if (bitmap != nullptr)
        ::DeleteObject (bitmap);

    ::ReleaseDC (hwnd, source);
    return result;
}
