/*
 * Changes one fuzzer input in place and returns its new length. An input that parses as a state
 * container is usually split, has one part changed, either by libFuzzer's mutator or by a planted
 * compressed integer, and is rebuilt before being copied back. Every other path hands the raw
 * bytes to libFuzzer's mutator. The choices made here all draw on one generator started from the
 * seed, so their order matters for repeating a run.
 */
#include "StateMutator.h"

#include "StateContainer.h"

#include <cstring>
#include <limits>
#include <random>
#include <vector>

extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

namespace
{
    using Bytes = std::vector<std::uint8_t>;

    /** How OutputStream::writeCompressedInt writes a value: a byte with the number of bytes that
        follow (its top bit set for a negative value), then the magnitude, little-endian.
    */
    Bytes compressedInt (std::int64_t value)
    {
        auto magnitude = (std::uint64_t) (value < 0 ? -value : value);
        Bytes bytes { 0 };

        while (magnitude > 0)
        {
            bytes.push_back ((std::uint8_t) magnitude);
            magnitude >>= 8;
        }

        // Zero has no magnitude bytes and encodes as the single byte 00; 256 gives 02 00 01 and -1
        // gives 81 01.
        bytes[0] = (std::uint8_t) ((bytes.size() - 1) | (value < 0 ? 0x80 : 0));
        return bytes;
    }

    Bytes edgeCount (std::minstd_rand& random)
    {
        constexpr std::int64_t intMax = std::numeric_limits<int>::max();
        const std::int64_t values[] = { 0,
                                        1,
                                        2,
                                        -1,
                                        127,
                                        128,
                                        255,
                                        256,
                                        65535,
                                        65536,
                                        intMax,
                                        intMax - 1,
                                        -intMax,
                                        -intMax - 1,
                                        std::int64_t (1) << 30,
                                        -(std::int64_t (1) << 30) };
        return compressedInt (values[random() % std::size (values)]);
    }

    /** Writes a compressed integer over the part's bytes at a random place, or inserts it there. */
    void putEdgeCount (Bytes& part, std::minstd_rand& random)
    {
        const auto count = edgeCount (random);
        // The range includes the part's end, so an insertion can also append.
        const auto at = part.empty() ? 0 : (size_t) random() % (part.size() + 1);

        // Overwriting needs the whole integer to fit: three bytes at offset 8 of a 10-byte part
        // would end at 11, so they are inserted and the part grows to 13.
        if (random() % 2 == 0 && at + count.size() <= part.size())
            std::copy (count.begin(), count.end(), part.begin() + (std::ptrdiff_t) at);
        else
            part.insert (part.begin() + (std::ptrdiff_t) at, count.begin(), count.end());
    }

    void mutatePart (Bytes& part, std::minstd_rand& random)
    {
        if (random() % 4 == 0)
        {
            putEdgeCount (part, random);
            return;
        }

        // The mutator works in place and needs room to grow: a 10-byte part is offered 74 bytes,
        // then cut to the length returned.
        const auto partSize = part.size();
        part.resize (partSize + 64);
        part.resize (LLVMFuzzerMutate (part.data(), partSize, part.size()));
    }
}

size_t mutateState (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random (seed);
    StateContainer container;

    if (random() % 4 == 0 || ! container.parse (data, size))
        return LLVMFuzzerMutate (data, size, maxSize);

    mutatePart (random() % 4 == 0 ? container.processorBytes : container.privateData, random);
    const auto state = container.build();

    // The input buffer is still unchanged here, so a rebuilt state that outgrew the limit is
    // dropped and the original bytes are mutated instead.
    if (state.size() > maxSize)
        return LLVMFuzzerMutate (data, size, maxSize);

    std::memcpy (data, state.data(), state.size());
    return state.size();
}
