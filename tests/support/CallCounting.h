#pragma once

#include "SystemCallCounter.h"

#include <cstddef>
#include <string>

/**
    Counts what the calling thread asks of the C library and of the kernel while it is counting:
    heap calls (malloc, calloc, realloc, free and the aligned allocations; operator new and delete
    arrive there too), mutex lock attempts and condition-variable wake-ups, through the C library's
    stand-ins; and every system call the thread makes, futex calls among them, as the kernel sees
    them (SystemCallCounter), including those the C library makes inside its own functions. Other
    threads are not counted, so the code under test may run beside threads that call freely.

    The stand-ins (LibcStandIns.h) are unavailable in sanitizer builds: check isAvailable() and
    skip. Where they are available, the system calls must be countable too: check getFailure().
*/
class ScopedCallCounting
{
public:
    struct Counts
    {
        long heap = 0;
        long mutexLocks = 0;
        long conditionWakes = 0;
        long futexCalls = 0;
        long systemCalls = 0; // all of them, futex calls included
    };

    /** Starts paused: only the calls made between resume() and pause() count. */
    ScopedCallCounting();
    ~ScopedCallCounting();

    /** Empty when everything can be counted; otherwise why the system calls cannot be. */
    std::string getFailure() const;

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

    Counts getCounts() const;

    static bool isAvailable() noexcept;

private:
    SystemCallCounter systemCalls;
};

/** Checks what numCalls calls (of `what`: "blocks", "process() calls") asked of the C library and
    the kernel against the real-time rules: no heap call, no condition-variable wake-up, no system
    call but futex; exactly `mutexLocks` mutex lock attempts and at most `maxFutexCalls` futex calls.
    Prints the counts.
*/
void expectRealtimeCalls (const ScopedCallCounting::Counts& counts, long numCalls, const std::string& what,
                          long mutexLocks, long maxFutexCalls);
