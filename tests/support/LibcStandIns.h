#pragma once

#include <cstddef>

/** Whether this test program stands in for the C library's allocator and mutex functions (see
    LibcStandIns.cpp). Sanitizer runtimes own those functions themselves, so programs built with a
    sanitizer leave them alone, and the tests that need the stand-ins skip.
*/
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMBRELLO_LIBC_STAND_INS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAMBRELLO_LIBC_STAND_INS 0
#endif
#endif

#if defined(__GLIBC__) && ! defined(TAMBRELLO_LIBC_STAND_INS)
#define TAMBRELLO_LIBC_STAND_INS 1
#elif ! defined(TAMBRELLO_LIBC_STAND_INS)
#define TAMBRELLO_LIBC_STAND_INS 0
#endif

/** What the stand-ins ask and tell the rest of the test support. */
namespace LibcStandIns
{
    /** True when an allocation of this many bytes is to fail (ScopedFailingAllocations). */
    bool shouldRefuseAllocation (size_t bytes) noexcept;

    enum class Call
    {
        heap,
        mutexLock,
        conditionWake
    };

    /** Counts one call on the calling thread, if it is counting (ScopedCallCounting). */
    void noteCall (Call call) noexcept;
}
