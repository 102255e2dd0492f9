#pragma once

#include <cstddef>

/**
    Counts what the calling thread asks of the C library while it is counting: heap calls (malloc,
    calloc, realloc, free and the aligned allocations; operator new and delete arrive there too),
    mutex lock attempts, condition-variable wake-ups and calls of syscall(). Other threads are not
    counted, so the code under test may run beside threads that allocate freely.

    Works through the C library's stand-ins (LibcStandIns.h), so it is unavailable in sanitizer
    builds: check isAvailable() and skip.
*/
class ScopedCallCounting
{
public:
    struct Counts
    {
        long heap = 0;
        long mutexLocks = 0;
        long conditionWakes = 0;
        long systemCalls = 0;
    };

    /** Starts paused: only the calls made between resume() and pause() count. */
    ScopedCallCounting() noexcept;
    ~ScopedCallCounting();

    void resume() noexcept;
    void pause() noexcept;

    /** Counts the calls the function makes on this thread. */
    template <typename Function>
    void count (Function&& function)
    {
        resume();
        function();
        pause();
    }

    Counts getCounts() const noexcept;

    static bool isAvailable() noexcept;
};
