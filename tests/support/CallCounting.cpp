#include "CallCounting.h"

#include "LibcStandIns.h"

namespace
{
    // Plain thread-local values: reading them takes no allocation and no lock, so the stand-ins
    // can use them from inside malloc.
    thread_local bool counting = false;
    thread_local long counts[4] = {};
}

// Told by the C library's stand-ins (LibcStandIns.cpp), on every thread.
void LibcStandIns::noteCall (Call call) noexcept
{
    if (counting)
        ++counts[(int) call];
}

ScopedCallCounting::ScopedCallCounting() noexcept
{
    for (auto& c : counts)
        c = 0;
}

ScopedCallCounting::~ScopedCallCounting()
{
    pause();
}

void ScopedCallCounting::resume() noexcept    { counting = true; }
void ScopedCallCounting::pause() noexcept     { counting = false; }

ScopedCallCounting::Counts ScopedCallCounting::getCounts() const noexcept
{
    using Call = LibcStandIns::Call;
    return { counts[(int) Call::heap], counts[(int) Call::mutexLock],
             counts[(int) Call::conditionWake], counts[(int) Call::systemCall] };
}

bool ScopedCallCounting::isAvailable() noexcept
{
    return TAMBRELLO_LIBC_STAND_INS != 0;
}
