/*
 * Runs each row of a table as one parameterised test. A CountedStretch is built first, so any
 * helper thread it needs is already running, then a counter is resumed and paused around each
 * run() and the totals are compared with the row's. Helper threads are started in the constructor
 * and joined in the destructor, which keeps that work out of the counts. run() and the helper meet
 * through the go and done flags or through a contended mutex.
 */
#include "support/CallCounting.h"
#include "support/SystemCallCounter.h"
#include "support/ThreadList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <linux/futex.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// The system-call counter that the audio-thread tests rest on, checked against calls whose system
// calls are known: it must see those the C library makes inside its own functions, count futex
// calls apart, leave other threads' calls out, and cost nothing itself.

namespace
{
    enum class Stretch
    {
        empty,
        cLibrarysSyscall,
        insideTheCLibrary,
        futexWake,
        contendedMutexLock,
        anotherThreadsCalls
    };

    struct CounterCase
    {
        const char* name;
        Stretch stretch;
        int numStretches; // each counted apart: the counter's own cost is taken off each
        long all;
        // Also included in all: the futex wake row expects 1 in both.
        long futex;
    };

    /** Whether the thread waits in the kernel in a futex call. */
    bool waitsInFutex (pid_t thread)
    {
        // Text that does not begin with a number fails the extraction, so the thread is taken as
        // not waiting.
        std::istringstream file (readThreadFile (thread, "syscall"));
        long call = -1;
        return file >> call && call == SYS_futex;
    }

    /** One counted stretch, with whatever other thread it needs started before it and joined after. */
    class CountedStretch
    {
    public:
        explicit CountedStretch (Stretch s) : stretch (s)
        {
            if (stretch == Stretch::contendedMutexLock)
                startHolder();
            else if (stretch == Stretch::anotherThreadsCalls)
                other = std::thread ([this] { makeCallsWhenTold(); });
        }

        ~CountedStretch()
        {
            // The helper uses this object's members, so it must have ended before the mutex is
            // unlocked and destroyed.
            if (other.joinable())
                other.join();

            // Only the thread that took the lock may release it. Doing so here rather than in
            // run() keeps the unlock out of the count.
            if (locked)
                pthread_mutex_unlock (&mutex);

            pthread_mutex_destroy (&mutex);
        }

        /** Makes this stretch's calls; counted. */
        void run() noexcept
        {
            switch (stretch)
            {
                case Stretch::empty: break;

                case Stretch::cLibrarysSyscall: ::syscall (SYS_gettid); break;

                case Stretch::insideTheCLibrary: ::getppid(); break;

                // No thread waits on futexWord, so this wakes nobody, yet it still enters the
                // kernel once.
                case Stretch::futexWake:
                    ::syscall (SYS_futex, &futexWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
                    break;

                case Stretch::contendedMutexLock:
                    // The holder lets go once this thread sleeps in the mutex's futex.
                    locked = pthread_mutex_lock (&mutex) == 0;
                    break;

                case Stretch::anotherThreadsCalls:
                    go = true;

                    // Spins without yielding, because a yield would be a system call of this
                    // counted thread and the row expects 0.
                    while (! done.load())
                        ;

                    break;
            }
        }

    private:
        void startHolder()
        {
            // Taken on the constructing thread, which must also be the one that calls run().
            const auto waiter = (pid_t)::syscall (SYS_gettid);
            std::atomic<bool> held { false };

            other = std::thread ([this, waiter, &held] {
                pthread_mutex_lock (&mutex);
                held = true;

                // Gives up after 30 seconds, so a waiter that never sleeps in a futex cannot hold
                // the test up for ever.
                for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
                     ! waitsInFutex (waiter) && std::chrono::steady_clock::now() < end;)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));

                pthread_mutex_unlock (&mutex);
            });

            // Without this wait run() could take a free mutex and make no futex call. It also
            // keeps the local flag alive until the helper has set it.
            while (! held.load())
                std::this_thread::yield();
        }

        void makeCallsWhenTold()
        {
            while (! go.load())
                std::this_thread::yield();

            // If other threads were counted, this row would show 100 or more calls instead of 0.
            for (auto i = 0; i < 100; ++i)
                ::getppid();

            done = true;
        }

        const Stretch stretch;
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        bool locked = false;
        int futexWord = 0;
        std::atomic<bool> go { false }, done { false };
        std::thread other;
    };

    // With 1000 empty stretches, an uncorrected cost of one call per stretch would show as 1000.
    const CounterCase counterCases[] {
        { "EmptyStretchesCountNothing", Stretch::empty, 1000, 0, 0 },
        { "ACallOfTheCLibrarysSyscallFunctionCountsOne", Stretch::cLibrarysSyscall, 1, 1, 0 },
        { "ASystemCallInsideACLibraryFunctionCountsOne", Stretch::insideTheCLibrary, 1, 1, 0 },
        { "AFutexCallCountsAsAFutexCall", Stretch::futexWake, 1, 1, 1 },
        { "AContendedMutexLockCountsItsFutexWait", Stretch::contendedMutexLock, 1, 1, 1 },
        { "AnotherThreadsCallsAreNotCounted", Stretch::anotherThreadsCalls, 1, 0, 0 },
    };
}

class SystemCallCounting : public ::testing::TestWithParam<CounterCase>
{};

TEST_P (SystemCallCounting, CountsTheCallsThisThreadMakesAndNothingElse)
{
    if (! ScopedCallCounting::isAvailable())
        GTEST_SKIP() << "a sanitizer's runtime makes calls of its own inside the functions it intercepts";

    const auto& c = GetParam();
    // Declared before the counter, so it is destroyed after it.
    CountedStretch stretch (c.stretch);

    SystemCallCounter counter;
    ASSERT_EQ (counter.getFailure(), "");

    for (auto i = 0; i < c.numStretches; ++i)
    {
        counter.resume();
        stretch.run();
        counter.pause();
    }

    const auto counts = counter.getCounts();
    ASSERT_EQ (counter.getFailure(), "");
    EXPECT_EQ (counts.all, c.all);
    EXPECT_EQ (counts.futex, c.futex);
}

INSTANTIATE_TEST_SUITE_P (Table, SystemCallCounting, ::testing::ValuesIn (counterCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
