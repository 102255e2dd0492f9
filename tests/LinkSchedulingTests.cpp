#include "link/AppLink.h"
#include "link/QueueThreadScheduling.h"

#include "support/LoopbackListener.h"
#include "support/TestSignals.h"
#include "support/ThreadList.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#if defined(__linux__)

#include <atomic>
#include <fstream>
#include <optional>
#include <pthread.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <tuple>
#include <unistd.h>

// The link engine's sending thread starts on Linux as SCHED_RR at 69 (priority 7 of 0..10 mapped onto 1..99) when the
// process may use real-time scheduling, as an ordinary thread otherwise; once the first block
// arrives it lowers itself so that it never outranks the thread that feeds it.

namespace
{
    constexpr int capSysNice = 23; // CAP_SYS_NICE

    struct Scheduling
    {
        int policy = -1;
        int priority = -1;
    };

    /** The scheduling of the one thread of this process with the given name, if there is one. */
    std::optional<Scheduling> findThreadScheduling (const std::string& name)
    {
        std::optional<Scheduling> found;

        for (const auto tid : findThreadsNamed (name))
        {
            sched_param parameters {};

            if (::sched_getparam (tid, &parameters) == 0)
            {
                EXPECT_FALSE (found.has_value()) << "more than one thread named " << name;
                found = Scheduling { ::sched_getscheduler (tid), parameters.sched_priority };
            }
        }

        return found;
    }

    bool hasEffectiveCapability (int capability)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};

        return ::syscall (SYS_capget, &header, data) == 0
               && (data[capability / 32].effective & (1u << (capability % 32))) != 0;
    }

    /** Drops a capability from the calling thread's effective set only (the raw system call,
        unlike the C library's wrappers, changes just this thread), so that the threads it starts
        lack it too.
    */
    bool dropEffectiveCapabilityOfThisThread (int capability)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};

        if (::syscall (SYS_capget, &header, data) != 0)
            return false;

        data[capability / 32].effective &= ~(1u << (capability % 32));
        return ::syscall (SYS_capset, &header, data) == 0;
    }

    bool mayUseRealtimePriority (int priority)
    {
        rlimit limit {};
        return hasEffectiveCapability (capSysNice)
               || (::getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur >= (rlim_t) priority);
    }

    /** Lowers RLIMIT_RTPRIO's soft limit to 0 for the process while it exists. */
    struct ScopedNoRealtimeLimit
    {
        ScopedNoRealtimeLimit()
        {
            ::getrlimit (RLIMIT_RTPRIO, &saved);
            rlimit none = saved;
            none.rlim_cur = 0;
            ::setrlimit (RLIMIT_RTPRIO, &none);
        }

        ~ScopedNoRealtimeLimit() { ::setrlimit (RLIMIT_RTPRIO, &saved); }

        rlimit saved {};
    };

    void streamOneBlockThrough (AppLink& link, LoopbackListener& listener)
    {
        ASSERT_TRUE (waitUntil ([&] { return link.isConnected(); }));
        link.push (makeNumberedBlock (2, 64), 2);
        ASSERT_TRUE (waitUntil ([&] { return listener.getNumFrames() == 1; }));
    }

    /** The sending thread's scheduling once it runs (it names itself as it starts). */
    std::optional<Scheduling> waitForQueueThread()
    {
        std::optional<Scheduling> found;
        waitUntil ([&] { return (found = findThreadScheduling ("Tambrello link")).has_value(); });
        return found;
    }

    using Rule = QueueThreadScheduling::Scheduling;

    struct FeederCase
    {
        const char* name;
        Scheduling feeder;
        Scheduling expectedQueueThread;
    };

    std::string describeFeeder (const ::testing::TestParamInfo<FeederCase>& info) { return info.param.name; }
}

TEST (QueueThreadSchedulingRule, PrioritySevenMapsOntoSeventyPercentOfTheRealtimeRange)
{
    EXPECT_EQ (QueueThreadScheduling::realtimePriorityFor (1, 99), 69);
    EXPECT_EQ (QueueThreadScheduling::realtimePriorityFor (0, 99), 69);
    EXPECT_EQ (QueueThreadScheduling::realtimePriorityFor (1, 32), 22);
}

TEST (QueueThreadSchedulingRule, TheQueueThreadNeverOutranksItsFeederAndOnlyEverGoesDown)
{
    const Rule rr69 { SCHED_RR, 69 }, ordinary { SCHED_OTHER, 0 };

    const std::vector<std::tuple<Rule, Rule, Rule>> cases {
        // feeder                 current    expected
        { { SCHED_OTHER, 0 }, rr69, ordinary },
        { { SCHED_BATCH, 0 }, rr69, ordinary },
        { { SCHED_FIFO, 80 }, rr69, rr69 },
        { { SCHED_FIFO, 70 }, rr69, rr69 },
        { { SCHED_RR, 69 }, rr69, { SCHED_RR, 68 } },
        { { SCHED_FIFO, 40 }, rr69, { SCHED_RR, 39 } },
        { { SCHED_FIFO, 2 }, rr69, { SCHED_RR, 1 } },
        { { SCHED_FIFO, 1 }, rr69, ordinary },
        // A sending thread that could not get real-time scheduling is never raised.
        { { SCHED_FIFO, 80 }, ordinary, ordinary },
        { { SCHED_OTHER, 0 }, ordinary, ordinary },
        // Nor raised back once lowered.
        { { SCHED_FIFO, 80 }, { SCHED_RR, 39 }, { SCHED_RR, 39 } },
    };

    for (const auto& [feeder, current, expected] : cases)
    {
        const auto result = QueueThreadScheduling::scheduleBeside (feeder, current, 1, 99);
        EXPECT_TRUE (result == expected) << "feeder " << feeder.policy << "/" << feeder.priority << ", current "
                                         << current.policy << "/" << current.priority << ": got " << result.policy
                                         << "/" << result.priority;
    }
}

TEST (QueueThreadSchedulingRule, TheLinkThreadIsRoundRobinAt69WhenTheProcessMayUseRealtime)
{
    const auto expected = QueueThreadScheduling::realtimePriorityFor (::sched_get_priority_min (SCHED_RR),
                                                                      ::sched_get_priority_max (SCHED_RR));
    ASSERT_EQ (expected, 69);

    LoopbackListener listener;
    AppLink::Ptr link (new AppLink (48000, 64, listener.getPort()));

    // Before any block: nothing is known yet of the thread that will feed it.
    const auto scheduling = waitForQueueThread();
    ASSERT_TRUE (scheduling.has_value());

    if (mayUseRealtimePriority (expected))
    {
        EXPECT_EQ (scheduling->policy, SCHED_RR);
        EXPECT_EQ (scheduling->priority, expected);
    }
    else
    {
        std::cout << "this process may not use real-time scheduling: expecting an ordinary thread" << std::endl;
        EXPECT_EQ (scheduling->policy, SCHED_OTHER);
    }

    // The other threads of the link keep the ordinary scheduling (the reader names itself as it starts).
    std::optional<Scheduling> reader;
    waitUntil ([&] { return (reader = findThreadScheduling ("Tambrello read")).has_value(); });
    ASSERT_TRUE (reader.has_value());
    EXPECT_EQ (reader->policy, SCHED_OTHER);
}

TEST (QueueThreadSchedulingRule, WithoutTheRightToRealtimeTheLinkStartsAnOrdinaryThreadAndWorks)
{
    LoopbackListener listener;
    ScopedNoRealtimeLimit noRealtimeLimit;
    AppLink::Ptr link;
    bool dropped = false;

    // A thread without CAP_SYS_NICE, in a process whose RLIMIT_RTPRIO is 0, builds the link.
    std::thread builder ([&] {
        dropped = dropEffectiveCapabilityOfThisThread (capSysNice);
        link = new AppLink (48000, 64, listener.getPort());
    });

    builder.join();
    ASSERT_TRUE (dropped);
    ASSERT_NE (link, nullptr);

    // A block that reaches the listener went through the sending thread, which has named itself by then.
    streamOneBlockThrough (*link, listener);

    const auto scheduling = findThreadScheduling ("Tambrello link");
    ASSERT_TRUE (scheduling.has_value()) << "the sending thread did not start";
    EXPECT_EQ (scheduling->policy, SCHED_OTHER);
    EXPECT_EQ (scheduling->priority, 0);

    link = nullptr;
}


//==============================================================================
class QueueThreadBesideItsFeeder : public ::testing::TestWithParam<FeederCase>
{};

TEST_P (QueueThreadBesideItsFeeder, TheQueueThreadLowersItselfBelowTheThreadThatPushesTheFirstBlock)
{
    const auto& c = GetParam();

    if (! mayUseRealtimePriority (juce::jmax (69, c.feeder.priority)))
        GTEST_SKIP() << "this process may not use real-time scheduling";

    LoopbackListener listener;
    AppLink::Ptr link (new AppLink (48000, 64, listener.getPort()));
    ASSERT_TRUE (waitUntil ([&] { return link->isConnected(); }));

    const auto before = waitForQueueThread();
    ASSERT_TRUE (before.has_value());
    EXPECT_EQ (before->policy, SCHED_RR);
    EXPECT_EQ (before->priority, 69);

    // The feeder pushes a block at its own scheduling, as a host's audio thread would, and lives on
    // (as an audio thread does) until the block has arrived.
    std::atomic<bool> scheduled { false }, done { false };
    juce::WaitableEvent finished;

    std::thread feeder ([&] {
        sched_param parameters {};
        parameters.sched_priority = c.feeder.priority;
        scheduled = ::pthread_setschedparam (::pthread_self(), c.feeder.policy, &parameters) == 0;

        if (scheduled)
            link->push (makeNumberedBlock (2, 64), 2);

        done = true;
        finished.wait (10000);
    });

    ASSERT_TRUE (waitUntil ([&] { return done.load(); }));
    const auto arrived = scheduled && waitUntil ([&] { return listener.getNumFrames() == 1; });
    const auto after = findThreadScheduling ("Tambrello link");
    finished.signal();
    feeder.join();

    ASSERT_TRUE (scheduled);
    ASSERT_TRUE (arrived);
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (after->policy, c.expectedQueueThread.policy);
    EXPECT_EQ (after->priority, c.expectedQueueThread.priority);
}

INSTANTIATE_TEST_SUITE_P (
    Table, QueueThreadBesideItsFeeder,
    ::testing::Values (FeederCase { "OrdinaryFeeder", { SCHED_OTHER, 0 }, { SCHED_OTHER, 0 } },
                       FeederCase { "FeederAboveIt", { SCHED_FIFO, 80 }, { SCHED_RR, 69 } },
                       FeederCase { "FeederAtALowJackPriority", { SCHED_FIFO, 40 }, { SCHED_RR, 39 } },
                       FeederCase { "FeederAtTheSamePriority", { SCHED_RR, 69 }, { SCHED_RR, 68 } },
                       FeederCase { "FeederAtTheLowestPriority", { SCHED_FIFO, 1 }, { SCHED_OTHER, 0 } }),
    describeFeeder);

#endif
