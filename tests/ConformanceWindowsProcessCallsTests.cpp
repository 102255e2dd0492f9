// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h). This file, on
// Windows: what process() asks of the system's locks, waits, wake-ups, heaps and sockets while
// the link streams or has nobody to talk to, counted in the plug-in DLL's import address table
// (ImportedCallCounting). The framework's callback lock is taken once a call; the link adds at
// most one wake-up of its sleeping thread, through a call that takes no lock (WaitOnAddress's
// wake, or an event set by the system), and nothing else.

#include "ConformanceStreaming.h"

#if defined(_WIN32)

#include "support/ImportedCallCounting.h"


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

    /** Checks what numCalls calls (of `what`) asked of the system: the framework's callback lock
        exactly `callbackLocks` times, at most `maxWakeUps` wake-ups that take no lock, and nothing else.
    */
    void expectOnlyTheCallbackLockAndWakeUps (const std::map<std::string, long>& counts, long numCalls,
                                              const std::string& what, long callbackLocks, long maxWakeUps)
    {
        long wakeUps = 0;
        std::map<std::string, long> others;

        for (const auto& [name, calls] : counts)
        {
            if (lockFreeWakeUps.count (name) != 0)
                wakeUps += calls;
            else if (callbackLock.count (name) == 0)
                others[name] = calls;
        }

        EXPECT_EQ (counts.count ("EnterCriticalSection") ? counts.at ("EnterCriticalSection") : 0, callbackLocks)
            << "critical sections entered in " << numCalls << " " << what << "; the framework's callback lock takes "
            << callbackLocks;
        EXPECT_LE (wakeUps, maxWakeUps) << "wake-ups in " << numCalls << " " << what;
        EXPECT_TRUE (others.empty()) << "besides the callback lock and the wake-ups: " << describe (others);
    }

    /** Starts the instance processing at 48 kHz in blocks of up to blockSize, as a host does. */
    ::testing::AssertionResult isProcessing (Vst3PluginInstance& instance, int blockSize)
    {
        if (! instance.isReady())
            return ::testing::AssertionFailure() << instance.getFailure();

        if (! instance.startProcessing (48000.0, blockSize))
            return ::testing::AssertionFailure() << "the instance did not start processing";

        return ::testing::AssertionSuccess();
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

        const auto instance = createInstance();
        ASSERT_TRUE (isProcessing (*instance, c.blockSize));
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

        expectOnlyTheCallbackLockAndWakeUps (counts, numCalls, "process() calls", numCalls, c.streaming ? numCalls : 0);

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

    //==============================================================================
    // Eight instances on one audio thread, as a session with eight tracks: each period wakes the
    // link's thread about once, however many instances stream, and only through a call that takes
    // no lock.
    class WindowsProcessCallsOfManyInstances : public ConformanceTest
    {};

    TEST_F (WindowsProcessCallsOfManyInstances, EightStreamingInstancesOnOneThreadWakeTheLinkAboutOnceAPeriod)
    {
        constexpr auto numInstances = 8, blockSize = 64, numRounds = 100;

        // A round's wake-ups, on average: one, and now and then a second one, when the link's thread
        // has sent the first blocks of the round and gone back to sleep before the last ones came.
        constexpr auto maxWakeUpsPerRound = 1.5;

        WinsockListener receiver (WinsockListener::Behaviour::discard);
        ASSERT_TRUE (receiver.isListening());
        ScopedLinkPortOverride port (receiver.getPort());

        std::vector<std::unique_ptr<Vst3PluginInstance>> instances;
        std::vector<std::unique_ptr<PreparedBlock>> blocks;

        for (auto i = 0; i < numInstances; ++i)
        {
            instances.push_back (createInstance());
            ASSERT_TRUE (isProcessing (*instances.back(), blockSize));
            blocks.push_back (std::make_unique<PreparedBlock> (blockSize));
        }

        const auto processRound = [&] {
            for (auto i = 0; i < numInstances; ++i)
                instances[(size_t) i]->getProcessor().process (blocks[(size_t) i]->data);
        };

        // Every instance streams once each has been accepted and a few rounds later have arrived
        // (a frame header, the message's header and the samples a block).
        constexpr auto roundBytes = numInstances * stereoFrameBytes (blockSize);
        ASSERT_TRUE (keepGoingUntil ([] {}, [&] { return receiver.getNumAccepted() == numInstances; }));
        const auto bytesAccepted = receiver.getNumBytesRead();
        ASSERT_TRUE (keepGoingUntil (processRound,
                                     [&] { return receiver.getNumBytesRead() >= bytesAccepted + 20 * roundBytes; }));

        ImportedCallCounting counting (module->getHandle());
        ASSERT_EQ (counting.getFailure(), "");

        for (auto round = 0; round < numRounds; ++round)
        {
            counting.count (processRound);

            // Between two periods: the link's thread sends the round and may go back to sleep.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        const auto counts = counting.getCounts();
        std::cout << numRounds << " rounds of " << numInstances << " process() calls: " << describe (counts)
                  << std::endl;

        expectOnlyTheCallbackLockAndWakeUps (counts, numRounds * numInstances, "process() calls",
                                             numRounds * numInstances, (long) (maxWakeUpsPerRound * numRounds));

        for (auto& instance : instances)
            instance->shutDown();
    }
}

#endif
