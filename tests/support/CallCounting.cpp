#include "CallCounting.h"

#include "LibcStandIns.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    // Plain thread-local values: reading them takes no allocation and no lock, so the stand-ins
    // can use them from inside malloc.
    thread_local bool counting = false;
    thread_local long counts[3] = {};
}

// Told by the C library's stand-ins (LibcStandIns.cpp), on every thread.
void LibcStandIns::noteCall (Call call) noexcept
{
    if (counting)
        ++counts[(int) call];
}

ScopedCallCounting::ScopedCallCounting()
{
    for (auto& c : counts)
        c = 0;
}

ScopedCallCounting::~ScopedCallCounting() { pause(); }

std::string ScopedCallCounting::getFailure() const { return systemCalls.getFailure(); }

// Neither the kernel's counter nor the flag makes a heap call or takes a lock, so each side
// leaves the other's calls uncounted.
void ScopedCallCounting::resume() noexcept
{
    counting = true;
    systemCalls.resume();
}

void ScopedCallCounting::pause() noexcept
{
    systemCalls.pause();
    counting = false;
}

ScopedCallCounting::Counts ScopedCallCounting::getCounts() const
{
    using Call = LibcStandIns::Call;
    const auto kernel = systemCalls.getCounts();

    return { counts[(int) Call::heap], counts[(int) Call::mutexLock], counts[(int) Call::conditionWake], kernel.futex,
             kernel.all };
}

bool ScopedCallCounting::isAvailable() noexcept { return TAMBRELLO_LIBC_STAND_INS != 0; }

void expectRealtimeCalls (const ScopedCallCounting::Counts& counts, long numCalls, const std::string& what,
                          long mutexLocks, long maxFutexCalls)
{
    EXPECT_EQ (counts.heap, 0) << "heap calls in " << numCalls << " " << what;
    EXPECT_EQ (counts.mutexLocks, mutexLocks) << "mutex locks in " << numCalls << " " << what;
    EXPECT_EQ (counts.conditionWakes, 0) << "condition-variable wake-ups in " << numCalls << " " << what;
    EXPECT_LE (counts.futexCalls, maxFutexCalls) << "futex calls in " << numCalls << " " << what;
    EXPECT_EQ (counts.systemCalls - counts.futexCalls, 0)
        << "system calls other than futex in " << numCalls << " " << what;

    std::cout << numCalls << " " << what << ": " << counts.heap << " heap calls, " << counts.mutexLocks
              << " mutex locks, " << counts.conditionWakes << " condition wake-ups, " << counts.systemCalls
              << " system calls of which " << counts.futexCalls << " futex" << std::endl;
}
