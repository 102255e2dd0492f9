#pragma once

#include <string>

/**
    Counts the system calls the calling thread makes, as the kernel sees them enter: those the code
    asks for itself and those the C library makes inside its own functions (a futex inside a
    contended pthread_mutex_lock, a gettid, a write). Among them it counts the futex calls apart.
    Calls the kernel answers without being entered (clock_gettime through the vDSO) are not system
    calls and are not counted.

    It opens a counter on the kernel's system-call entry tracepoints for this thread only, so other
    threads may make any calls meanwhile. That needs Linux, tracefs (mounted here when it is not and
    the program runs as root) and the right to count kernel tracepoints (root or CAP_PERFMON).
    When the counters cannot be opened, getFailure() says why.

    Threads: build, resume, pause, read and destroy it on the thread whose calls it counts.
*/
class SystemCallCounter
{
public:
    struct Counts
    {
        long all = 0;
        long futex = 0;
    };

    /** Opens the counters, paused. */
    SystemCallCounter();
    ~SystemCallCounter();

    /** Empty when the counters work; otherwise why they could not be opened or read. */
    const std::string& getFailure() const noexcept { return failure; }

    /** Counts from here; makes no heap call and takes no lock. */
    void resume() noexcept;

    /** Stops counting; makes no heap call and takes no lock. */
    void pause() noexcept;

    /** What was counted between each resume() and its pause(), less what those two cost
        themselves (measured when the counters are opened), so an empty stretch counts 0. Check
        getFailure() afterwards: a failed read counts nothing.
    */
    Counts getCounts() const;

private:
    Counts read() const;
    void reset() noexcept;
    void enable() noexcept;
    void disable() noexcept;
    void open();
    void measureOwnCost();

    mutable std::string failure;        // also written when a read fails
    int allCalls = -1, futexCalls = -1; // one group: allCalls leads it, so both start and stop together
    bool counting = false;
    long numStretches = 0;
    Counts costOfOneStretch;

    SystemCallCounter (const SystemCallCounter&) = delete;
    SystemCallCounter& operator= (const SystemCallCounter&) = delete;
};
