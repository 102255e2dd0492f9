#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

//==============================================================================
/**
    The framework's state container as its VST3 wrapper writes one: the processor's bytes, a zero
    marker of 8 bytes, the private data (a ValueTree), the private data's size as a little-endian
    64-bit number, and the identifier "JUCEPrivateData".

    StateFuzzer's mutator takes a state apart with it, mutates one part and puts it together again
    with the size that part now has, so that the fuzzer reaches the readers behind the wrapper's
    checks of the trailer instead of being refused by them.
*/
struct StateContainer
{
    std::vector<std::uint8_t> processorBytes;
    std::vector<std::uint8_t> privateData;

    /** Splits a state whose trailer is consistent: it ends in the identifier, and its size field
        fits the data in front of it. Returns false, leaving the container as it was, otherwise.
    */
    bool parse (const std::uint8_t* data, size_t size);

    /** The state with this container's parts, its marker and its size field. */
    std::vector<std::uint8_t> build() const;
};
