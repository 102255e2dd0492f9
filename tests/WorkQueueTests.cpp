/*
 * Checks a bounded work queue from the outside: processing order, refusal when full, null items,
 * shutdown with items waiting, ownership and concurrent producers. The tests push items while
 * RecordingQueue, on the queue's own thread, copies each value into a locked list that they poll
 * with waitUntil. Holding that thread inside processItem makes the number of waiting items exact.
 * Item's live count, reset before and checked after each test, shows which items were deleted.
 */
#include "link/ThreadWithQueue.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace
{
    /** An item that counts its live instances, so tests see exactly which ones were deleted. */
    struct Item
    {
        explicit Item (int v) : value (v)   { ++live; }
        ~Item()                             { --live; }

        int value;
        static inline std::atomic<int> live { 0 };
    };

    /** Records the values it processes; can be held inside processItem until released. */
    class RecordingQueue  : public ThreadWithQueue<Item>
    {
    public:
        RecordingQueue (int maxItems, bool ownsItems)  : ThreadWithQueue ("test queue", maxItems, ownsItems) {}
        // The release comes first because a held thread waits without a time-out and would not
        // notice a request to stop. Stopping here also ends the thread while the lock, list and
        // gate it uses still exist.
        ~RecordingQueue() override                      { release(); stopThread (5000); }

        std::vector<int> getProcessed() const
        {
            const std::lock_guard<std::mutex> sl (lock);
            return processed;
        }

        // The gate closes before the flag goes up; in the other order the thread could see the
        // flag and pass a gate still open from an earlier release.
        void holdInsideProcessItem()        { gate.reset(); holding = true; }
        // Clearing the flag lets later items through without a wait. The gate is manual-reset, so
        // a signal that comes before the thread reaches its wait is not lost.
        void release()                      { holding = false; gate.signal(); }
        bool isHeld() const                 { return insideHeldItem.load(); }

    protected:
        void processItem (Item* item) override
        {
            if (holding.load())
            {
                insideHeldItem = true;
                gate.wait (-1);
                insideHeldItem = false;
            }

            const std::lock_guard<std::mutex> sl (lock);
            processed.push_back (item->value);
        }

    private:
        mutable std::mutex lock;
        std::vector<int> processed;
        juce::WaitableEvent gate { true };
        std::atomic<bool> holding { false }, insideHeldItem { false };
    };

    std::vector<int> range (int first, int last)
    {
        std::vector<int> values;

        for (auto v = first; v <= last; ++v)
            values.push_back (v);

        return values;
    }

    struct WorkQueueTest  : public ::testing::Test
    {
        void SetUp() override       { Item::live = 0; }
        void TearDown() override    { EXPECT_EQ (Item::live.load(), 0) << "an owned item leaked"; }
    };
}

TEST_F (WorkQueueTest, ItemsPushedBeforeStartAreProcessedInOrderOnceStarted)
{
    RecordingQueue queue (100, true);

    for (auto v = 1; v <= 100; ++v)
        queue.push (new Item (v));

    EXPECT_EQ (queue.getNumQueued(), 100);
    queue.startThread();

    ASSERT_TRUE (waitUntil ([&] { return queue.getProcessed().size() == 100; }));
    EXPECT_EQ (queue.getProcessed(), range (1, 100));
    EXPECT_EQ (Item::live.load(), 0);
}

TEST_F (WorkQueueTest, ExactlyMaxSizeItemsMayWaitAndTheNewestIsRefused)
{
    RecordingQueue queue (100, true);

    for (auto v = 1; v <= 100; ++v)
        EXPECT_TRUE (queue.push (new Item (v))) << v;

    EXPECT_FALSE (queue.push (new Item (101)));   // refused: deleted at once
    EXPECT_EQ (Item::live.load(), 100);
    EXPECT_EQ (queue.getNumQueued(), 100);

    // Once the thread has taken one item off, there is room for one more.
    queue.holdInsideProcessItem();
    queue.startThread();
    // Until item 1 is in hand, all 100 places are taken and 102 would be refused. Afterwards 99
    // wait, 102 makes it 100 again and 103 finds no room.
    ASSERT_TRUE (waitUntil ([&] { return queue.isHeld(); }));

    EXPECT_TRUE (queue.push (new Item (102)));
    EXPECT_FALSE (queue.push (new Item (103)));   // refused again: 100 waiting
    EXPECT_EQ (queue.getNumQueued(), 100);

    queue.release();
    ASSERT_TRUE (waitUntil ([&] { return queue.getProcessed().size() == 101; }));

    auto expected = range (1, 100);
    expected.push_back (102);
    EXPECT_EQ (queue.getProcessed(), expected);
}

TEST_F (WorkQueueTest, NullItemsKeepTheirPlaceAndAreSkipped)
{
    RecordingQueue queue (10, true);
    queue.push (new Item (1));
    queue.push (nullptr);
    queue.push (new Item (2));
    queue.startThread();

    // processItem reads item->value unchecked, so the null must be dropped before it gets there:
    // three pushes give two values.
    ASSERT_TRUE (waitUntil ([&] { return queue.getProcessed().size() == 2 && queue.getNumQueued() == 0; }));
    EXPECT_EQ (queue.getProcessed(), (std::vector<int> { 1, 2 }));
}

TEST_F (WorkQueueTest, NullItemsCountTowardsTheLimit)
{
    RecordingQueue queue (2, true);
    queue.push (nullptr);
    queue.push (nullptr);
    queue.push (new Item (1));   // refused

    EXPECT_EQ (Item::live.load(), 0);
    EXPECT_EQ (queue.getNumQueued(), 2);
}

TEST_F (WorkQueueTest, StoppingWithItemsWaitingDeletesThemUnprocessed)
{
    {
        RecordingQueue queue (100, true);
        queue.holdInsideProcessItem();
        queue.startThread();

        for (auto v = 1; v <= 10; ++v)
            queue.push (new Item (v));

        ASSERT_TRUE (waitUntil ([&] { return queue.isHeld(); }));
        // The exit request goes in while item 1 is still held. Without it, the released thread
        // could go on to item 2, and 1 processed with 9 waiting would not be certain.
        queue.signalThreadShouldExit();
        queue.release();
        EXPECT_TRUE (queue.stopThread (5000));

        // Only the item that was in hand got processed; the exit request stops the drain.
        EXPECT_EQ (queue.getProcessed(), (std::vector<int> { 1 }));
        EXPECT_EQ (queue.getNumQueued(), 9);

        // A push after the thread has stopped still appends; the destructor deletes it too.
        queue.push (new Item (11));
        EXPECT_EQ (queue.getNumQueued(), 10);
    }

    EXPECT_EQ (Item::live.load(), 0);
}

TEST_F (WorkQueueTest, AQueueThatDoesNotOwnItsItemsNeverDeletesThem)
{
    // Declared outside the queue's scope so that the items outlive it: 5 still alive afterwards
    // shows that processing, refusal and destruction left them alone.
    std::vector<std::unique_ptr<Item>> items;

    for (auto v = 1; v <= 5; ++v)
        items.push_back (std::make_unique<Item> (v));

    {
        RecordingQueue queue (2, false);
        queue.push (items[0].get());
        queue.push (items[1].get());
        queue.push (items[2].get());     // refused, not deleted
        queue.startThread();
        ASSERT_TRUE (waitUntil ([&] { return queue.getProcessed().size() == 2; }));

        queue.stopThread (5000);
        queue.push (items[3].get());     // left over at destruction, not deleted
    }

    EXPECT_EQ (Item::live.load(), 5);
    items.clear();
}

TEST_F (WorkQueueTest, ManyProducersLoseNothingThatWasAccepted)
{
    RecordingQueue queue (100, true);
    queue.startThread();

    constexpr int producers = 4, itemsEach = 2000;
    std::vector<std::thread> threads;

    std::atomic<size_t> numAccepted { 0 };

    for (auto p = 0; p < producers; ++p)
        threads.emplace_back ([&queue, &numAccepted, p]
        {
            // The value carries both producer and position: with 2000 items each, 4005 is producer
            // 2's item 5. A full queue may refuse some, so only accepted pushes are counted.
            for (auto i = 0; i < itemsEach; ++i)
                if (queue.push (new Item (p * itemsEach + i)))
                    ++numAccepted;
        });

    for (auto& t : threads)
        t.join();

    ASSERT_TRUE (waitUntil ([&] { return queue.getNumQueued() == 0; }));
    // An empty queue may still have its last item in hand; the live count reaches zero only when
    // that one is deleted too.
    ASSERT_TRUE (waitUntil ([&] { return Item::live.load() == 0; }));

    // Whatever was accepted was processed once, and each producer's items kept their order.
    ASSERT_GT (numAccepted.load(), 0u);
    ASSERT_TRUE (waitUntil ([&] { return queue.getProcessed().size() == numAccepted.load(); }));
    const auto processed = queue.getProcessed();
    // Starts at -1 so that a producer's item 0 passes the strict comparison, which also fails on a
    // value processed twice. Gaps are allowed, since refused items leave them.
    std::vector<int> lastSeen (producers, -1);

    for (auto v : processed)
    {
        EXPECT_GT (v % itemsEach, lastSeen[(size_t) (v / itemsEach)]);
        lastSeen[(size_t) (v / itemsEach)] = v % itemsEach;
    }
}
