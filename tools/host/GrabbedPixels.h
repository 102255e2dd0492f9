#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

/** Opaque pixels read back from the windowing system, row by row, as 0xffRRGGBB. */
struct GrabbedPixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;

    bool operator== (const GrabbedPixels& other) const
    {
        return width == other.width && height == other.height && argb == other.argb;
    }

    bool operator!= (const GrabbedPixels& other) const { return ! operator== (other); }

    /** True when every pixel has the same colour, as an area that nothing has drawn into yet. */
    bool isUniform() const
    {
        return argb.empty()
               || std::all_of (argb.begin(), argb.end(), [this] (auto pixel) { return pixel == argb.front(); });
    }
};
