#pragma once

#include <cstddef>
#include <cstdint>

/** StateFuzzer's mutations, aware of the framework's state container (StateContainer) and of the
    numbers in its private data.

    Most mutations take the state apart, change the processor's bytes or the private data, and
    give the trailer the sizes that fit, so that the fuzzer reaches the readers behind the
    wrapper's checks of the trailer. Some of those put one of ValueTree's compressed integers into
    the private data, at a value on the edge of what a count or a length holds (0, 1, -1, 2^31-1,
    -2^31 ...), since a count is where a reader allocates, loops or does arithmetic. The rest
    change the raw bytes, trailer included, with libFuzzer's own mutations.

    Called by libFuzzer's custom-mutator hook with its arguments; returns the new size.
*/
size_t mutateState (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed);
