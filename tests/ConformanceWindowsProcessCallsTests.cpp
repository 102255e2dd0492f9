// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h). This file, on
// Windows: what process() asks of the system's locks, waits, wake-ups, heaps and sockets while
// the link streams or has nobody to talk to, counted in the plug-in DLL's import address table
// (ImportedCallCounting). The framework's callback lock is taken once a call; the link adds at
// most one wake-up of its sleeping thread, through a call that takes no lock (WaitOnAddress's
// wake, or an event set by the system), and nothing else.

#include "ConformanceTests.h"

#if defined(_WIN32)

#include "support/ImportedCallCounting.h"
#include "support/WinsockListener.h"


namespace
{
    /** The wake-ups that take no lock in the caller. */
    const std::set<std::string> lockFreeWakeUps { "WakeByAddressSingle", "WakeByAddressAll", "RtlWakeAddressSingle",
                                                  "RtlWakeAddressAll",   "SetEvent",         "NtSetEvent",
                                                  "WSASetEvent" };

    /** The framework's callback lock, once a call. */
    const std::set<std::string> callbackLock { "EnterCriticalSection", "LeaveCriticalSection" };

    struct WindowsCallsCase
    {
        const char* name;
        bool streaming; // otherwise nobody listens on the link's port
        int blockSize;
    };

    std::string describe (const std::map<std::string, long>& counts)
    {
        std::string text;

        for (const auto& [name, calls] : counts)
            text += (text.empty() ? "" : ", ") + name + " " + std::to_string (calls);

        return text.empty() ? "nothing" : text;
    }

    /** Calls step until the condition holds, or fails after a generous deadline. */
    template <typename Step, typename Condition>
    bool keepGoingUntil (Step&& step, Condition&& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            step();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    class WindowsProcessCalls : public ConformanceTest, public ::testing::WithParamInterface<WindowsCallsCase>
    {};

    TEST_P (WindowsProcessCalls, ProcessTakesOnlyTheCallbackLockAndAtMostOneWakeUpThatTakesNoLock)
    {
        const auto& c = GetParam();

        // The link is built when the host activates the component, for the port named then; by
        // default the conformance tests' refusing port.
        std::optional<WinsockListener> receiver;
        std::optional<ScopedLinkPortOverride> port;

        if (c.streaming)
        {
            receiver.emplace (WinsockListener::Behaviour::discard);
            ASSERT_TRUE (receiver->isListening());
            port.emplace (receiver->getPort());
        }

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing (48000.0, c.blockSize));

        PreparedBlock block (c.blockSize);
        auto& processor = instance->getProcessor();

        if (c.streaming)
        {
            // Streaming once what is processed arrives; the first blocks may come before the link is up.
            ASSERT_TRUE (keepGoingUntil ([&] { processor.process (block.data); },
                                         [&] { return receiver->getNumBytesRead() > 0; }));
        }

        ImportedCallCounting counting (module->getHandle());
        ASSERT_EQ (counting.getFailure(), "");
        ASSERT_EQ (counting.getCountedImports().count ("EnterCriticalSection"), 1u)
            << "the plug-in imports no EnterCriticalSection: the framework's callback lock is not where it was";

        constexpr auto numCalls = 200;
        const auto bytesBefore = c.streaming ? receiver->getNumBytesRead() : 0;

        for (auto i = 0; i < numCalls; ++i)
        {
            counting.count ([&] { processor.process (block.data); });

            // As between a host's periods: the link's thread may go back to sleep.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        const auto counts = counting.getCounts();
        std::cout << numCalls << " process() calls: " << describe (counts) << std::endl;

        long wakeUps = 0;
        std::map<std::string, long> others;

        for (const auto& [name, calls] : counts)
        {
            if (lockFreeWakeUps.count (name) != 0)
                wakeUps += calls;
            else if (callbackLock.count (name) == 0)
                others[name] = calls;
        }

        EXPECT_EQ (counts.count ("EnterCriticalSection") ? counts.at ("EnterCriticalSection") : 0, numCalls)
            << "critical sections entered in " << numCalls << " process() calls; the framework's callback lock "
            << "takes one a call";
        EXPECT_LE (wakeUps, c.streaming ? numCalls : 0) << "wake-ups in " << numCalls << " process() calls";
        EXPECT_TRUE (others.empty()) << "besides the callback lock and the wake-ups: " << describe (others);

        if (c.streaming)
        {
            EXPECT_TRUE (keepGoingUntil ([] {}, [&] { return receiver->getNumBytesRead() > bytesBefore; }))
                << "nothing was streamed while counting";
        }

        instance->shutDown();
    }

    INSTANTIATE_TEST_SUITE_P (Table, WindowsProcessCalls,
                              ::testing::Values (WindowsCallsCase { "NobodyListens64", false, 64 },
                                                 WindowsCallsCase { "NobodyListens512", false, 512 },
                                                 WindowsCallsCase { "Streaming64", true, 64 },
                                                 WindowsCallsCase { "Streaming512", true, 512 }),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}

#endif
