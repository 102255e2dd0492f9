#pragma once

#include <cstddef>

/** Makes every allocation of at least the given size fail (as if memory had run out) while it
    exists, in every thread. Works through the allocator's stand-ins (LibcStandIns.h), so it is
    unavailable in sanitizer builds, whose runtimes own malloc: check isAvailable() and skip.
*/
class ScopedFailingAllocations
{
public:
    explicit ScopedFailingAllocations (size_t failAtOrAboveBytes);
    ~ScopedFailingAllocations();

    static bool isAvailable() noexcept;

    /** How many allocations were refused so far. */
    static size_t getNumRefused() noexcept;
};
