#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

//==============================================================================
/**
    Room for a run of bytes that may be cut in two where a ring's storage wraps around: the bytes
    are written front to back, into the first piece and then on into the second.

    The writer never writes past the room it was given; a caller that asks for more (which the
    frame's own size rules out) gets only what fits.
*/
class SplitSpan
{
public:
    SplitSpan() = default;

    SplitSpan (juce::uint8* first, size_t firstSize, juce::uint8* second = nullptr, size_t secondSize = 0) noexcept
        : pieces { first, second }, sizes { firstSize, second != nullptr ? secondSize : 0 }
    {}

    /** The room in both pieces together. */
    size_t getSize() const noexcept { return sizes[0] + sizes[1]; }

    /** How much of it has been written. */
    size_t getNumWritten() const noexcept { return (piece > 0 ? sizes[0] : 0) + (piece > 1 ? sizes[1] : 0) + offset; }

    /** Copies the next numBytes bytes in. */
    void write (const void* data, size_t numBytes) noexcept
    {
        auto* source = static_cast<const juce::uint8*> (data);

        while (numBytes > 0 && piece < 2)
        {
            const auto runBytes = juce::jmin (numBytes, sizes[piece] - offset);

            if (runBytes > 0)
                std::memcpy (pieces[piece] + offset, source, runBytes);

            source += runBytes;
            offset += runBytes;
            numBytes -= runBytes;

            if (offset == sizes[piece])
            {
                ++piece;
                offset = 0;
            }
        }

        jassert (numBytes == 0);
    }

private:
    juce::uint8* pieces[2] {};
    size_t sizes[2] {};
    size_t piece = 0, offset = 0;
};
