#include "FailingAllocations.h"

#include <atomic>
#include <cerrno>
#include <cstdint>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define TAMBRELLO_CAN_FAIL_ALLOCATIONS 0
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define TAMBRELLO_CAN_FAIL_ALLOCATIONS 0
 #endif
#endif

#if defined (__GLIBC__) && ! defined (TAMBRELLO_CAN_FAIL_ALLOCATIONS)
 #define TAMBRELLO_CAN_FAIL_ALLOCATIONS 1
#elif ! defined (TAMBRELLO_CAN_FAIL_ALLOCATIONS)
 #define TAMBRELLO_CAN_FAIL_ALLOCATIONS 0
#endif

namespace
{
    std::atomic<size_t> failThreshold { SIZE_MAX };
    std::atomic<size_t> numRefused { 0 };
}

#if TAMBRELLO_CAN_FAIL_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);

    // These stand in for glibc's own entry points for the whole test process; free stays glibc's.
    void* malloc (size_t size)
    {
        if (size >= failThreshold.load (std::memory_order_relaxed))
        {
            ++numRefused;
            errno = ENOMEM;
            return nullptr;
        }

        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        if (size != 0 && count >= failThreshold.load (std::memory_order_relaxed) / size)
        {
            ++numRefused;
            errno = ENOMEM;
            return nullptr;
        }

        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size)
    {
        if (size >= failThreshold.load (std::memory_order_relaxed))
        {
            ++numRefused;
            errno = ENOMEM;
            return nullptr;
        }

        return __libc_realloc (block, size);
    }
}
#endif

ScopedFailingAllocations::ScopedFailingAllocations (size_t failAtOrAboveBytes)
{
    failThreshold = failAtOrAboveBytes;
}

ScopedFailingAllocations::~ScopedFailingAllocations()
{
    failThreshold = SIZE_MAX;
}

bool ScopedFailingAllocations::isAvailable() noexcept
{
    return TAMBRELLO_CAN_FAIL_ALLOCATIONS != 0;
}

size_t ScopedFailingAllocations::getNumRefused() noexcept
{
    return numRefused.load();
}
