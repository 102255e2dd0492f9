#pragma once

// Test support without JUCE: the editor's snapshot read back from its PNG and looked at region by
// region, the same way for the Linux editor and the Windows one under Wine.

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

struct Rgb
{
    int r = 0, g = 0, b = 0;
};

/** A PNG read back as 8-bit RGB, whatever form it was written in. */
struct Picture
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    Rgb at (int x, int y) const;

    /** How many pixels of the area [x0, x1) x [y0, y1) pass the test. */
    int count (int x0, int y0, int x1, int y1, const std::function<bool (Rgb)>& test) const;
};

/** The picture, or nothing (with a test failure saying why) if the file is no readable PNG. */
std::optional<Picture> readPng (const std::filesystem::path& path);

constexpr int editorWidth = 500, editorHeight = 200;

// The plug icon's fills (orange #FF8C1A, green #38C95A) with their shading, told apart by hue.
bool isOrange (Rgb c);
bool isGreen (Rgb c);

// Text is drawn light on the dark background.
bool isLight (Rgb c);

// The editor's background, the look-and-feel's window colour #323E44.
bool isBackground (Rgb c);

/** The status icon's orange and green pixels. */
struct IconColours
{
    int orange = 0, green = 0;
};

IconColours iconColoursOf (const Picture& picture);

/** Light pixels on the sampling-rate and block-size lines to the right of where their first texts,
    "Sampling rate --" and "Buffer Size --", end: none in the first state, many once the editor shows
    a rate ("Sampling rate 48000 Hz") and a block size ("Block size 512 samples").
*/
int valueTextPixelsOf (const Picture& picture);
