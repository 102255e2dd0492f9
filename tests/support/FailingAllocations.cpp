/*
 * Keeps one size threshold for the whole process: the constructor sets it, allocations at or above
 * it are refused and counted, and the destructor restores SIZE_MAX, not an earlier threshold, so
 * scopes must not be nested.
 */
#include "FailingAllocations.h"

#include "LibcStandIns.h"

#include <atomic>
#include <cstdint>

namespace
{
    std::atomic<size_t> failThreshold { SIZE_MAX };
    std::atomic<size_t> numRefused { 0 };
}

// Asked by the allocator's stand-ins (LibcStandIns.cpp), on every thread.
bool LibcStandIns::shouldRefuseAllocation (size_t bytes) noexcept
{
    if (bytes < failThreshold.load (std::memory_order_relaxed))
        return false;

    // The count is not reset between scopes; compare values taken before and after.
    numRefused.fetch_add (1, std::memory_order_relaxed);
    return true;
}

ScopedFailingAllocations::ScopedFailingAllocations (size_t failAtOrAboveBytes) { failThreshold = failAtOrAboveBytes; }

ScopedFailingAllocations::~ScopedFailingAllocations() { failThreshold = SIZE_MAX; }

bool ScopedFailingAllocations::isAvailable() noexcept { return TAMBRELLO_LIBC_STAND_INS != 0; }

size_t ScopedFailingAllocations::getNumRefused() noexcept { return numRefused.load(); }
