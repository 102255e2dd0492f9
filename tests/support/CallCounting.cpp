#include "CallCounting.h"

#include "LibcStandIns.h"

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

ScopedCallCounting::~ScopedCallCounting()
{
    pause();
}

std::string ScopedCallCounting::getFailure() const
{
    return systemCalls.getFailure();
}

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

    return { counts[(int) Call::heap], counts[(int) Call::mutexLock], counts[(int) Call::conditionWake],
             kernel.futex, kernel.all };
}

bool ScopedCallCounting::isAvailable() noexcept
{
    return TAMBRELLO_LIBC_STAND_INS != 0;
}
