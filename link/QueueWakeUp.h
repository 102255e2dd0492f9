#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

//==============================================================================
/**
    How the one thread that drains a queue sleeps while the queue is empty and how a pusher wakes it:
    waking a sleeping thread costs one system call and takes no lock (a futex on the state word on
    Linux, WaitOnAddress and WakeByAddressSingle on it on Windows), and waking a thread that is not
    asleep costs nothing but a read of that word.

    The sleeper announces itself, then looks for work, and sleeps only if it found none:

        wakeUp.announceSleep();
        if (nothing to do)
            wakeUp.sleep();
        wakeUp.endSleep();

    and a pusher first makes its work visible, then calls wakeIfAsleep(). Both sides use
    sequentially consistent order on the state word and on whatever tells of work, so either the
    sleeper sees the new work or the pusher sees the announcement and wakes it. Several wake-ups
    while the thread is awake amount to nothing; several while it sleeps to one.
*/
class QueueWakeUp
{
public:
    QueueWakeUp() = default;

    /** The sleeping thread, before it looks for work. */
    void announceSleep() noexcept { state.store (asleep); }

    /** The sleeping thread: returns once woken (at once if woken since announceSleep()). */
    void sleep() noexcept;

    /** The sleeping thread, after sleep() or instead of it. */
    void endSleep() noexcept { state.store (awake); }

    /** Any thread: wakes the thread if it has announced a sleep and not been woken since. */
    void wakeIfAsleep() noexcept
    {
        if (state.load() != asleep)
            return;

        auto expected = asleep;

        if (state.compare_exchange_strong (expected, woken))
            wakeSleeper();
    }

private:
    static constexpr int awake = 0, asleep = 1, woken = 2;

    void wakeSleeper() noexcept;

    std::atomic<int> state { awake };

#if ! JUCE_LINUX && ! JUCE_WINDOWS
    juce::WaitableEvent event;
#endif

    JUCE_DECLARE_NON_COPYABLE (QueueWakeUp)
};
