// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h): the module is loaded
// as a DAW on this platform loads it (dlopen and ModuleEntry on Linux, LoadLibrary and InitDll on
// Windows) and driven only through the VST3 interfaces. This file: what process() asks of the C
// library and of the kernel while the link streams, stalls or has nobody to talk to.

#include "ConformanceTests.h"

#if ! defined(_WIN32)

namespace
{
    enum class LinkSituation
    {
        nobodyListens,
        streaming,
        stalledQueueFull,
        linkStalled
    };

    struct ProcessCallsCase
    {
        const char* name;
        LinkSituation situation;
        int blockSize;
    };

    /** Only while the sleeping sending thread has to be woken may a call cost a system call: one futex. */
    bool mayWakeTheQueueThread (LinkSituation situation)
    {
        return situation == LinkSituation::streaming || situation == LinkSituation::stalledQueueFull;
    }

    class ConformanceProcessCalls : public ConformanceTest, public ::testing::WithParamInterface<ProcessCallsCase>
    {};

    TEST_P (ConformanceProcessCalls,
            ProcessMakesNoHeapCallTakesOnlyTheCallbackLockAndAtMostTheWakeUpOfASleepingQueueThread)
    {
        if (! ScopedCallCounting::isAvailable())
            GTEST_SKIP() << "the C library's calls cannot be counted under a sanitizer, whose runtime owns them";

        const auto& c = GetParam();
        using namespace std::chrono_literals;

        // The link is built when the host activates the component, for the port named then.
        std::optional<LoopbackListener> receiver;
        std::optional<ScopedLinkPortOverride> port;

        if (c.situation != LinkSituation::nobodyListens)
        {
            receiver.emplace (c.situation == LinkSituation::streaming ? LoopbackListener::Behaviour::discard
                                                                      : LoopbackListener::Behaviour::stall);
            port.emplace (receiver->getPort());
        }

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing (48000.0, c.blockSize));

        PreparedBlock block (c.blockSize);
        auto& processor = instance->getProcessor();

        const auto until = [] (const std::function<bool()>& condition) { return sleepUntil (condition, 60.0, 1); };

        if (receiver.has_value())
        {
            ASSERT_TRUE (until ([&] { return receiver->getNumAccepted() > 0; }));
        }

        // Nobody listening and streaming are counted from the first call, where one-off costs
        // would show; the other situations are set up first.
        if (c.situation == LinkSituation::stalledQueueFull)
        {
            // Blocks are pushed until the link's write has stalled (the unread bytes stop growing),
            // and then enough more that the queue is full.
            auto lastUnread = -1, unchanged = 0;

            ASSERT_TRUE (until ([&] {
                for (auto i = 0; i < 50; ++i)
                    processor.process (block.data);

                const auto unread = (int) receiver->getUnreadBytes();
                unchanged = unread == lastUnread ? unchanged + 1 : 0;
                lastUnread = unread;
                return unread > 0 && unchanged >= 50;
            }));

            for (auto i = 0; i < 200; ++i)
                processor.process (block.data);
        }

        // Blocks go out one by one until the socket's buffers are full and the link waits for room
        // that cannot come while the receiver stalls.
        StalledWriter writer ("Tambrello link", receiver.has_value() ? receiver->getPort() : 0);

        if (c.situation == LinkSituation::linkStalled)
        {
            ASSERT_TRUE (until ([&] {
                for (auto i = 0; i < 20; ++i)
                    processor.process (block.data);

                return writer.isStalled();
            })) << writer.describeLastLook();
        }

        ScopedCallCounting counting;
        ASSERT_EQ (counting.getFailure(), "") << "the audio thread's system calls cannot be counted";

        // A stalled link sends none of the blocks, so they all wait in its ring of 100.
        const auto numCalls = c.situation == LinkSituation::linkStalled ? 50 : 200;

        for (auto i = 0; i < numCalls; ++i)
        {
            counting.count ([&] { processor.process (block.data); });

            // As between a host's periods: the sending thread may go back to sleep.
            if (c.situation != LinkSituation::stalledQueueFull)
                std::this_thread::sleep_for (1ms);
        }

        const auto counts = counting.getCounts();
        ASSERT_EQ (counting.getFailure(), "");

        if (c.situation == LinkSituation::linkStalled)
        {
            // Still stalled: the socket takes nothing, and the sending thread sleeps.
            EXPECT_TRUE (until ([&] { return writer.isStalled(); })) << writer.describeLastLook();
        }

        // The framework's callback lock, once per call, and no lock of ours.
        expectRealtimeCalls (counts, numCalls, "process() calls", numCalls,
                             mayWakeTheQueueThread (c.situation) ? numCalls : 0);

        instance->shutDown();
    }

    INSTANTIATE_TEST_SUITE_P (
        Table, ConformanceProcessCalls,
        ::testing::Values (ProcessCallsCase { "NobodyListens64", LinkSituation::nobodyListens, 64 },
                           ProcessCallsCase { "NobodyListens512", LinkSituation::nobodyListens, 512 },
                           ProcessCallsCase { "Streaming64", LinkSituation::streaming, 64 },
                           ProcessCallsCase { "Streaming512", LinkSituation::streaming, 512 },
                           ProcessCallsCase { "StalledQueueFull64", LinkSituation::stalledQueueFull, 64 },
                           ProcessCallsCase { "StalledQueueFull512", LinkSituation::stalledQueueFull, 512 },
                           ProcessCallsCase { "LinkStalled64", LinkSituation::linkStalled, 64 },
                           ProcessCallsCase { "LinkStalled512", LinkSituation::linkStalled, 512 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}

#endif
