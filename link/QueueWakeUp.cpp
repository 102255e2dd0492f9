#include "link/QueueWakeUp.h"

#if JUCE_LINUX
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#elif JUCE_WINDOWS
#include <windows.h>
#include <synchapi.h>
#endif

#if JUCE_LINUX || JUCE_WINDOWS
static_assert (sizeof (std::atomic<int>) == sizeof (int) && std::atomic<int>::is_always_lock_free,
               "the sleep works on the state word itself");
#endif

#if JUCE_LINUX
void QueueWakeUp::sleep() noexcept
{
    // The kernel puts the thread to sleep only while the word still says asleep, so a wake-up
    // given between the test and the system call is never lost. EINTR and spurious returns loop.
    while (state.load() == asleep)
        ::syscall (SYS_futex, reinterpret_cast<int*> (&state), FUTEX_WAIT_PRIVATE, asleep, nullptr, nullptr, 0);
}

void QueueWakeUp::wakeSleeper() noexcept
{
    ::syscall (SYS_futex, reinterpret_cast<int*> (&state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
#elif JUCE_WINDOWS
void QueueWakeUp::sleep() noexcept
{
    // Like the futex: the thread sleeps only while the word still says asleep.
    auto expected = asleep;

    while (state.load() == asleep)
        WaitOnAddress (&state, &expected, sizeof (expected), INFINITE);
}

void QueueWakeUp::wakeSleeper() noexcept { WakeByAddressSingle (&state); }
#else
void QueueWakeUp::sleep() noexcept
{
    // A signal left over from a wake-up that found the thread already past its test only makes
    // one extra turn of this loop.
    while (state.load() == asleep)
        event.wait (-1);
}

void QueueWakeUp::wakeSleeper() noexcept { event.signal(); }
#endif
