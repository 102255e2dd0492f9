#pragma once

#include <juce_core/juce_core.h>

#include "link/QueueWakeUp.h"

#include <atomic>
#include <vector>

//==============================================================================
/**
    A thread that drains a bounded first-in-first-out queue of heap-allocated items: the bench's
    raw sender and its push-only queue are built on it, as the link's queue was before it became a
    lock-free ring of frames, so that the bench can hold the link against a plain locked queue.

    Any thread may push(); the queue thread takes the items off one at a time, in push order, and
    hands each to processItem(). A null item keeps its place in the queue and is skipped when taken
    off. push() never waits for processItem(): it only takes the queue's lock for one append or
    refusal and then wakes the thread (one system call when it sleeps, none when it is busy, and no
    other lock: see QueueWakeUp), so a real-time thread can feed the queue.

    Ownership: with deleteItems set, an item belongs to the queue from the moment it is pushed. The
    queue deletes it after processItem() returns, at once when push() refuses it because maxSize
    items are already waiting, and in the destructor when it is still waiting. processItem() must not
    delete it. With deleteItems clear the queue never deletes an item: a refused one stays the
    pusher's (push() says so), and a processed one is processItem()'s to hand back to its owner.

    The queue's storage is allocated once, at construction, so push() allocates nothing.

    A derived class whose processItem() uses its own members must stop the thread in its own
    destructor, before those members go.
*/
template <typename ItemType>
class ThreadWithQueue : public juce::Thread, private juce::Thread::Listener
{
public:
    ThreadWithQueue (const juce::String& name, int maxQueuedItems, bool ownsItems)
        : juce::Thread (name),
          slots ((size_t) juce::jmax (0, maxQueuedItems)),
          maxSize (juce::jmax (0, maxQueuedItems)),
          deleteItems (ownsItems)
    {
        // A request to stop must wake the thread from its sleep, which is not the framework's wait.
        addListener (this);
    }

    /** Stops the thread without a time limit, then deletes (when owned) the items still waiting. */
    ~ThreadWithQueue() override
    {
        stopThread (-1);
        removeListener (this);

        const juce::ScopedLock sl (queueLock);

        while (numQueued.load() > 0)
            disposeOf (popFrontLocked());
    }

    //==============================================================================
    /** Appends an item and returns true, or refuses it when maxSize items are already waiting and
        returns false (having deleted it when the queue owns its items). Wakes the queue thread
        either way. Callable from any thread, also before the thread has started and after it has
        stopped.
    */
    bool push (ItemType* item)
    {
        {
            const juce::ScopedLock sl (queueLock);

            if (numQueued.load (std::memory_order_relaxed) >= maxSize)
            {
                disposeOf (item);
                wakeUp.wakeIfAsleep();
                return false;
            }

            slots[(size_t) ((head + numQueued.load (std::memory_order_relaxed)) % maxSize)] = item;
            numQueued.fetch_add (1);
        }

        wakeUp.wakeIfAsleep();
        return true;
    }

    /** The number of items waiting; exact only while nothing else pushes or drains. */
    int getNumQueued() const noexcept { return numQueued.load(); }

    int getMaxSize() const noexcept { return maxSize; }

protected:
    /** Called on the queue thread once for each non-null item, in push order, without the queue's
        lock held.
    */
    virtual void processItem (ItemType* item) = 0;

    /** Called on the queue thread each time it has taken every waiting item off the queue (or is
        asked to stop), before it goes back to sleep: the place to finish work that processItem
        gathered from several items.
    */
    virtual void queueDrained() {}

    void run() override
    {
        while (! threadShouldExit())
        {
            waitForWork();

            // The count read here only decides whether to try; the removal checks again under the lock.
            while (! threadShouldExit() && numQueued.load (std::memory_order_acquire) > 0)
            {
                ItemType* item = nullptr;

                {
                    const juce::ScopedLock sl (queueLock);

                    if (numQueued.load (std::memory_order_relaxed) == 0)
                        continue;

                    item = popFrontLocked();
                }

                if (item == nullptr)
                    continue;

                processItem (item);
                disposeOf (item);
            }

            // Straight back to the wait: giving up the processor first would cost a second
            // context switch per block for a thread that is about to sleep anyway.
            queueDrained();
        }
    }

private:
    /** Sleeps unless an item is already waiting or a stop was asked for. A push made before the
        sleep is announced is seen in the count; one made after it sees the announcement and wakes
        the thread. A thread that is draining finds new items itself, so a push then costs no
        system call, and several pushes made while it is busy amount to nothing.
    */
    void waitForWork()
    {
        wakeUp.announceSleep();

        if (numQueued.load() == 0 && ! threadShouldExit())
            wakeUp.sleep();

        wakeUp.endSleep();
    }

    /** Called by signalThreadShouldExit(), on the stopping thread, after the exit flag is set. */
    void exitSignalSent() override { wakeUp.wakeIfAsleep(); }

    ItemType* popFrontLocked() noexcept
    {
        auto* item = slots[(size_t) head];
        slots[(size_t) head] = nullptr;
        head = (head + 1) % maxSize;
        numQueued.fetch_sub (1, std::memory_order_release);
        return item;
    }

    void disposeOf (ItemType* item) noexcept
    {
        if (deleteItems)
            delete item;
    }

    //==============================================================================
    juce::CriticalSection queueLock;

    // A ring over storage allocated once; numQueued is written under queueLock and read without it
    // only for the drain test.
    std::vector<ItemType*> slots;
    int head = 0;
    std::atomic<int> numQueued { 0 };

    // Announced by the queue thread from just before it looks at the count until its sleep has
    // returned; push() and the thread both use sequentially consistent order on it and on
    // numQueued, so either the thread sees the new item or the pusher wakes it.
    QueueWakeUp wakeUp;

    const int maxSize;
    const bool deleteItems;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadWithQueue)
};
