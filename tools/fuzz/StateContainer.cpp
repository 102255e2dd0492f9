/*
 * Works from the end of the state backwards, since only the trailer has a known place. parse
 * checks the sizes before it assigns either member, and build writes the parts back with a fresh
 * size field and a zero marker, whatever marker bytes parse passed over.
 */
#include "StateContainer.h"

#include <cstring>

namespace
{
    constexpr char identifier[] = "JUCEPrivateData";
    constexpr size_t identifierLength = sizeof (identifier) - 1;
    constexpr size_t markerLength = 8, sizeFieldLength = 8;
    constexpr size_t overhead = markerLength + sizeFieldLength + identifierLength;
}

bool StateContainer::parse (const std::uint8_t* data, size_t size)
{
    if (size < overhead || std::memcmp (data + size - identifierLength, identifier, identifierLength) != 0)
        return false;

    std::uint64_t privateSize = 0;

    for (size_t i = 0; i < sizeFieldLength; ++i)
        privateSize |= (std::uint64_t) data[size - identifierLength - sizeFieldLength + i] << (8 * i);

    // Compared by subtraction, as adding overhead to a huge privateSize could wrap round and pass.
    if (privateSize > size - overhead)
        return false;

    // With 41 bytes and a privateSize of 4, privateStart is 14 and processorEnd is 6.
    const auto privateStart = size - identifierLength - sizeFieldLength - (size_t) privateSize;
    const auto processorEnd = privateStart - markerLength;

    processorBytes.assign (data, data + processorEnd);
    privateData.assign (data + privateStart, data + privateStart + privateSize);
    return true;
}

std::vector<std::uint8_t> StateContainer::build() const
{
    auto state = processorBytes;
    state.insert (state.end(), markerLength, 0);
    state.insert (state.end(), privateData.begin(), privateData.end());

    for (size_t i = 0; i < sizeFieldLength; ++i)
        state.push_back ((std::uint8_t) ((std::uint64_t) privateData.size() >> (8 * i)));

    state.insert (state.end(), identifier, identifier + identifierLength);
    return state;
}
