#include "EditorPicture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>

Rgb Picture::at (int x, int y) const
{
    const auto* p = rgb.data() + 3 * ((size_t) y * (size_t) width + (size_t) x);
    return { p[0], p[1], p[2] };
}

int Picture::count (int x0, int y0, int x1, int y1, const std::function<bool (Rgb)>& test) const
{
    int n = 0;

    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += test (at (x, y)) ? 1 : 0;

    return n;
}

std::optional<Picture> readPng (const std::filesystem::path& path)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;

    if (png_image_begin_read_from_file (&image, path.c_str()) == 0)
    {
        ADD_FAILURE() << path << " is not a readable PNG: " << image.message;
        return std::nullopt;
    }

    image.format = PNG_FORMAT_RGB;

    Picture picture;
    picture.width = (int) image.width;
    picture.height = (int) image.height;
    picture.rgb.resize (PNG_IMAGE_SIZE (image));

    if (png_image_finish_read (&image, nullptr, picture.rgb.data(), 0, nullptr) == 0)
    {
        ADD_FAILURE() << path << " could not be decoded: " << image.message;
        png_image_free (&image);
        return std::nullopt;
    }

    return picture;
}

bool isOrange (Rgb c) { return c.r >= 150 && c.r - c.g >= 40 && c.r - c.b >= 100; }
bool isGreen (Rgb c) { return c.g >= 120 && c.g - c.r >= 50 && c.g - c.b >= 40; }
bool isLight (Rgb c) { return c.r >= 170 && c.g >= 170 && c.b >= 170; }
bool isBackground (Rgb c) { return std::abs (c.r - 0x32) + std::abs (c.g - 0x3e) + std::abs (c.b - 0x44) <= 6; }

IconColours iconColoursOf (const Picture& picture)
{
    // The status image fills x 400..500, y 24..64; the icon sits centred in it, about 40 x 40.
    return { picture.count (400, 24, 500, 64, isOrange), picture.count (400, 24, 500, 64, isGreen) };
}

int valueTextPixelsOf (const Picture& picture)
{
    // The labels start at x 50 and sit at y 50..80 (rate) and 80..110 (block size); their first texts
    // end before x 170 in the Linux and the Windows fonts alike, the texts with values after 190.
    return picture.count (175, 50, 300, 110, isLight);
}
