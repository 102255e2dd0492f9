// Conformance of the built LV2 bundle as a host sees it: the library is opened with dlopen, the
// plug-in made through its descriptor with the features a host gives, and driven only through the
// LV2 interfaces (ports, run(), the state interface). What the Turtle files say is checked by
// lv2_validate (tests/lv2/validate-bundle.sh); what real hosts do with it by the end-to-end tests.

#include "support/BuiltPrograms.h"
#include "support/CallCounting.h"
#include "support/LoopbackListener.h"
#include "support/Lv2PluginInstance.h"
#include "support/StalledWriter.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    std::atomic<int> x11ConnectAttempts { 0 };
}

// Every connect() of this process comes here, the plug-in's and its X library's too: the program
// exports it (tests/Lv2Tests.cmake). It counts the attempts to reach an X server's socket.
extern "C" int connect (int fd, const struct sockaddr* address, socklen_t length)
{
    using Connect = int (*) (int, const struct sockaddr*, socklen_t);
    static const auto next = reinterpret_cast<Connect> (::dlsym (RTLD_NEXT, "connect"));

    if (address != nullptr && address->sa_family == AF_UNIX)
    {
        const auto* local = reinterpret_cast<const sockaddr_un*> (address);
        const auto* path = local->sun_path[0] == 0 ? local->sun_path + 1 : local->sun_path; // abstract or not

        if (std::strstr (path, ".X11-unix/") != nullptr)
            ++x11ConnectAttempts;
    }

    return next (fd, address, length);
}

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int maxBlockLength = 512;

    // The state strings the plug-in writes for its one byte: 0x01 (on) and 0x00 (off).
    const std::string passthroughOnState = "1.A.";
    const std::string passthroughOffState = "1...";

    std::vector<char> terminated (const std::string& text)
    {
        return std::vector<char> (text.c_str(), text.c_str() + text.size() + 1);
    }

    std::vector<std::vector<float>> makeSignal (size_t numSamples)
    {
        std::vector<std::vector<float>> channels (2, std::vector<float> (numSamples));

        for (size_t channel = 0; channel < channels.size(); ++channel)
            for (size_t i = 0; i < numSamples; ++i)
                channels[channel][i] = 0.5f * std::sin (0.01f * (float) (i + 1) * (float) (channel + 1)) + 0.25f;

        return channels;
    }

    bool isSilent (const std::vector<std::vector<float>>& channels)
    {
        for (const auto& channel : channels)
            for (const auto sample : channel)
                if (sample != 0.0f)
                    return false;

        return true;
    }

    /** Points the plug-in's link at another port while it exists. */
    struct ScopedLinkPortOverride
    {
        explicit ScopedLinkPortOverride (int port)
        {
            if (const auto* old = std::getenv ("TAMBRELLO_LINK_PORT"))
                saved = old;

            ::setenv ("TAMBRELLO_LINK_PORT", std::to_string (port).c_str(), 1);
        }

        ~ScopedLinkPortOverride()
        {
            if (saved.has_value())
                ::setenv ("TAMBRELLO_LINK_PORT", saved->c_str(), 1);
            else
                ::unsetenv ("TAMBRELLO_LINK_PORT");
        }

        std::optional<std::string> saved;
    };

    /** The bundle this tree built, unless the environment's TAMBRELLO_LV2_BUNDLE names another
        (the packages' checks point it at the packaged one).
    */
    std::string lv2BundlePath()
    {
        if (const auto* overridden = std::getenv ("TAMBRELLO_LV2_BUNDLE"); overridden != nullptr && *overridden != 0)
            return overridden;

        return BuiltPrograms::lv2BundlePath;
    }

    class Lv2Conformance : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string failure;
            descriptor = loadLv2Descriptor (lv2BundlePath(), failure);
            ASSERT_NE (descriptor, nullptr) << failure;
        }

        std::unique_ptr<Lv2PluginInstance> makeInstance (MaxBlockLengthForm form = MaxBlockLengthForm::int32,
                                                         int64_t blockLength = maxBlockLength)
        {
            return std::make_unique<Lv2PluginInstance> (*descriptor, lv2BundlePath(), sampleRate, blockLength, form);
        }

        const LV2_Descriptor* descriptor = nullptr;
    };

    //==============================================================================
    struct BlockLengthCase
    {
        const char* name;
        MaxBlockLengthForm form;
        int64_t length;
        bool instantiates;
    };

    class Lv2BlockLengthOption : public Lv2Conformance, public ::testing::WithParamInterface<BlockLengthCase>
    {};

    TEST_P (Lv2BlockLengthOption, InstantiatesForEveryFormOfAUsableLengthAndRefusesTheRest)
    {
        const auto& c = GetParam();
        auto instance = makeInstance (c.form, c.length);
        ASSERT_EQ (instance->isReady(), c.instantiates);

        if (c.instantiates)
        {
            // A working instance: a whole block of that length passes, Passthrough being on.
            const auto input = makeSignal ((size_t) std::min<int64_t> (c.length, 4096));
            EXPECT_EQ (instance->process (input), input);
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Table, Lv2BlockLengthOption,
        ::testing::Values (
            BlockLengthCase { "Int32", MaxBlockLengthForm::int32, 512, true },
            BlockLengthCase { "Int64AsIntAsAudacityPassesIt", MaxBlockLengthForm::int64AsInt, 512, true },
            BlockLengthCase { "Int64AsIntLarge", MaxBlockLengthForm::int64AsInt, 4096, true },
            BlockLengthCase { "Long", MaxBlockLengthForm::int64AsLong, 1024, true },
            BlockLengthCase { "Float", MaxBlockLengthForm::floatValue, 256, true },
            BlockLengthCase { "Missing", MaxBlockLengthForm::missing, 512, false },
            BlockLengthCase { "Int16AsInt", MaxBlockLengthForm::int16AsInt, 512, false },
            BlockLengthCase { "Zero", MaxBlockLengthForm::int32, 0, false },
            BlockLengthCase { "Negative", MaxBlockLengthForm::int32, -64, false },
            BlockLengthCase { "Int64AsIntNegative", MaxBlockLengthForm::int64AsInt, -1, false },
            BlockLengthCase { "Int64AsIntBeyondAnInt", MaxBlockLengthForm::int64AsInt, int64_t { 1 } << 40, false }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    TEST_F (Lv2Conformance, SavesOneByteAsItsStateStringAndTakesItBack)
    {
        auto instance = makeInstance();
        ASSERT_TRUE (instance->isReady());
        const auto input = makeSignal (256);

        EXPECT_EQ (instance->saveStateString(), passthroughOnState);

        ASSERT_EQ (instance->restoreStateString (terminated (passthroughOffState)), LV2_STATE_SUCCESS);
        EXPECT_EQ (instance->saveStateString(), passthroughOffState);
        EXPECT_TRUE (isSilent (instance->process (input)));

        // Everything it saved, restored into a new instance, as a host reopening its session does.
        const auto saved = instance->save();
        auto reopened = makeInstance();
        ASSERT_EQ (reopened->restore (saved), LV2_STATE_SUCCESS);
        EXPECT_EQ (reopened->saveStateString(), passthroughOffState);
        EXPECT_TRUE (isSilent (reopened->process (input)));

        ASSERT_EQ (reopened->restoreStateString (terminated (passthroughOnState)), LV2_STATE_SUCCESS);
        EXPECT_EQ (reopened->process (input), input);
    }

    struct AcceptedStateCase
    {
        const char* name;
        std::string text;
        bool passthroughOn;
    };

    class Lv2AcceptedState : public Lv2Conformance, public ::testing::WithParamInterface<AcceptedStateCase>
    {};

    TEST_P (Lv2AcceptedState, IsTakenAsTheProcessorReadsItsBytes)
    {
        const auto& c = GetParam();
        auto instance = makeInstance();
        ASSERT_TRUE (instance->isReady());

        // From the other position, so that taking the state shows.
        ASSERT_EQ (
            instance->restoreStateString (terminated (c.passthroughOn ? passthroughOffState : passthroughOnState)),
            LV2_STATE_SUCCESS);
        ASSERT_EQ (instance->restoreStateString (terminated (c.text)), LV2_STATE_SUCCESS);
        EXPECT_EQ (instance->saveStateString(), c.passthroughOn ? passthroughOnState : passthroughOffState);
    }

    INSTANTIATE_TEST_SUITE_P (Table, Lv2AcceptedState,
                              ::testing::Values (AcceptedStateCase { "On", "1.A.", true },
                                                 AcceptedStateCase { "Off", "1...", false },
                                                 AcceptedStateCase { "AnyNonZeroByteIsOn", "1.B.", true },
                                                 AcceptedStateCase { "BytesAfterTheFirstAreIgnored", "3.A...", true },
                                                 AcceptedStateCase { "EmptyIsOff", "0.", false }),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    struct RefusedStateCase
    {
        const char* name;
        std::vector<char> bytes; // as the host hands them over, terminating zero included if any
        bool asString = true;
    };

    std::vector<char> bytesOf (const char* text) { return terminated (text); }

    class Lv2RefusedState : public Lv2Conformance, public ::testing::WithParamInterface<RefusedStateCase>
    {};

    TEST_P (Lv2RefusedState, IsRefusedWithoutAllocatingByItsCountAndChangesNothing)
    {
        const auto& c = GetParam();
        auto instance = makeInstance();
        ASSERT_TRUE (instance->isReady());
        ASSERT_EQ (instance->restoreStateString (terminated (passthroughOffState)), LV2_STATE_SUCCESS);

        const auto type = c.asString ? std::optional<LV2_URID>() : instance->map (LV2_ATOM__Int);
        EXPECT_NE (instance->restoreStateString (c.bytes, type), LV2_STATE_SUCCESS);

        EXPECT_EQ (instance->saveStateString(), passthroughOffState);
        EXPECT_TRUE (isSilent (instance->process (makeSignal (64))));
    }

    INSTANTIATE_TEST_SUITE_P (Table, Lv2RefusedState,
                              ::testing::Values (
                                  // jalv aborted with std::bad_alloc on this one: the count was believed.
                                  RefusedStateCase { "NegativeCount", bytesOf ("-5.A") },
                                  RefusedStateCase { "CountOfTwoGigabytes", bytesOf ("2000000000.A") },
                                  RefusedStateCase { "CountBeyondAnInt", bytesOf ("4294967297.A.") },
                                  RefusedStateCase { "CountOfElevenDigits", bytesOf ("10000000000.A") },
                                  RefusedStateCase { "Truncated", bytesOf ("1.A") },
                                  RefusedStateCase { "LongerThanItsCount", bytesOf ("1.A...") },
                                  RefusedStateCase { "CountWithLeadingZero", bytesOf ("01.A.") },
                                  RefusedStateCase { "CountWithPlusSign", bytesOf ("+1.A.") },
                                  RefusedStateCase { "NoCount", bytesOf (".A.") },
                                  RefusedStateCase { "NoDot", bytesOf ("1A.") },
                                  RefusedStateCase { "CharacterOutsideTheEncoding", bytesOf ("1.A=") },
                                  RefusedStateCase { "Empty", bytesOf ("") }, RefusedStateCase { "NoBytesAtAll", {} },
                                  RefusedStateCase { "NoTerminatingZeroInsideItsSize", { '1', '.', 'A', '.' } },
                                  RefusedStateCase { "NotAString", bytesOf ("1.A."), false }),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    TEST_F (Lv2Conformance, TakesItsOwnProgramAndRefusesAnyOther)
    {
        auto instance = makeInstance();
        ASSERT_TRUE (instance->isReady());

        const auto program = [&] (int32_t index) {
            Lv2PluginInstance::Properties properties;
            const auto* bytes = reinterpret_cast<const char*> (&index);
            properties[instance->map (instance->getProgramKey())] = {
                instance->map (LV2_ATOM__Int), std::vector<char> (bytes, bytes + sizeof (index))
            };
            return instance->restore (properties);
        };

        EXPECT_EQ (program (0), LV2_STATE_SUCCESS);
        EXPECT_NE (program (1), LV2_STATE_SUCCESS);
        EXPECT_NE (program (-1), LV2_STATE_SUCCESS);
        EXPECT_EQ (instance->saveStateString(), passthroughOnState);
    }

    //==============================================================================
    /** Unsets DISPLAY while it exists. */
    struct ScopedNoDisplay
    {
        ScopedNoDisplay()
        {
            if (const auto* old = std::getenv ("DISPLAY"))
                saved = old;

            ::unsetenv ("DISPLAY");
        }

        ~ScopedNoDisplay()
        {
            if (saved.has_value())
                ::setenv ("DISPLAY", saved->c_str(), 1);
        }

        std::optional<std::string> saved;
    };

    TEST_F (Lv2Conformance, WithoutDisplayItReachesForNoXServer)
    {
        // The plug-in's message thread opens the display when the first instance is made: with
        // DISPLAY unset there is none to open, and another program's X server at :0 is not ours.
        ScopedNoDisplay noDisplay;
        x11ConnectAttempts = 0;

        {
            auto instance = makeInstance();
            ASSERT_TRUE (instance->isReady());
            EXPECT_EQ (instance->process (makeSignal (64)), makeSignal (64));
        }

        EXPECT_EQ (x11ConnectAttempts.load(), 0);
    }

    //==============================================================================
    // What run() asks of the C library and the kernel, in the link's situations that the VST3
    // bundle's process() is counted in (ConformanceProcessCallsTests.cpp), with the same limits.
    enum class LinkSituation
    {
        nobodyListens,
        streaming,
        stalledQueueFull,
        linkStalled
    };

    struct RunCallsCase
    {
        const char* name;
        LinkSituation situation;
        int blockSize;
    };

    /** Waits, generously, until the condition holds. */
    template <typename Condition>
    bool until (Condition&& condition)
    {
        using namespace std::chrono_literals;

        for (auto end = std::chrono::steady_clock::now() + 60s; ! condition(); std::this_thread::sleep_for (1ms))
            if (std::chrono::steady_clock::now() > end)
                return false;

        return true;
    }

    class Lv2RunCalls : public Lv2Conformance, public ::testing::WithParamInterface<RunCallsCase>
    {};

    TEST_P (Lv2RunCalls, RunMakesNoHeapCallTakesOnlyTheCallbackLockAndAtMostTheWakeUpOfASleepingQueueThread)
    {
        if (! ScopedCallCounting::isAvailable())
            GTEST_SKIP() << "the C library's calls cannot be counted under a sanitizer, whose runtime owns them";

        const auto& c = GetParam();

        // The link is built when the plug-in is instantiated, for the port named then.
        std::optional<LoopbackListener> receiver;
        std::optional<ScopedLinkPortOverride> port;
        std::unique_ptr<Lv2PluginInstance> instanceUnderTest;
        const auto run = [&] { instanceUnderTest->run ((uint32_t) c.blockSize); };

        if (c.situation != LinkSituation::nobodyListens)
        {
            receiver.emplace (c.situation == LinkSituation::streaming ? LoopbackListener::Behaviour::discard
                                                                      : LoopbackListener::Behaviour::stall);
            port.emplace (receiver->getPort());
        }

        instanceUnderTest = makeInstance (MaxBlockLengthForm::int32, c.blockSize);
        ASSERT_TRUE (instanceUnderTest->isReady());

        if (receiver.has_value())
        {
            ASSERT_TRUE (until ([&] { return receiver->getNumAccepted() > 0; }));
        }

        if (c.situation == LinkSituation::stalledQueueFull)
        {
            // Blocks go out until the link's write has stalled (the unread bytes stop growing),
            // then enough more that the queue is full.
            auto lastUnread = -1, unchanged = 0;

            ASSERT_TRUE (until ([&] {
                for (auto i = 0; i < 50; ++i)
                    run();

                const auto unread = (int) receiver->getUnreadBytes();
                unchanged = unread == lastUnread ? unchanged + 1 : 0;
                lastUnread = unread;
                return unread > 0 && unchanged >= 50;
            }));

            for (auto i = 0; i < 200; ++i)
                run();
        }

        // Blocks go out until the socket's buffers are full and the link waits for room that
        // cannot come while the receiver stalls.
        StalledWriter writer ("Tambrello link", receiver.has_value() ? receiver->getPort() : 0);

        if (c.situation == LinkSituation::linkStalled)
        {
            ASSERT_TRUE (until ([&] {
                for (auto i = 0; i < 20; ++i)
                    run();

                return writer.isStalled();
            })) << writer.describeLastLook();
        }

        ScopedCallCounting counting;
        ASSERT_EQ (counting.getFailure(), "") << "the audio thread's system calls cannot be counted";

        // A stalled link sends none of the blocks, so they all wait in its ring of 100.
        const auto numCalls = c.situation == LinkSituation::linkStalled ? 50 : 200;

        for (auto i = 0; i < numCalls; ++i)
        {
            counting.count (run);

            // As between a host's periods: the sending thread may go back to sleep.
            if (c.situation != LinkSituation::stalledQueueFull)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        const auto counts = counting.getCounts();
        ASSERT_EQ (counting.getFailure(), "");

        if (c.situation == LinkSituation::linkStalled)
        {
            // Still stalled: the socket takes nothing, and the sending thread sleeps.
            EXPECT_TRUE (until ([&] { return writer.isStalled(); })) << writer.describeLastLook();
        }

        // The framework's callback lock, once per call, and no lock of ours; a futex only to wake the
        // sleeping sending thread.
        const auto mayWake = c.situation == LinkSituation::streaming || c.situation == LinkSituation::stalledQueueFull;
        expectRealtimeCalls (counts, numCalls, "run() calls", numCalls, mayWake ? numCalls : 0);
    }

    INSTANTIATE_TEST_SUITE_P (Table, Lv2RunCalls,
                              ::testing::Values (RunCallsCase { "NobodyListens64", LinkSituation::nobodyListens, 64 },
                                                 RunCallsCase { "NobodyListens512", LinkSituation::nobodyListens, 512 },
                                                 RunCallsCase { "Streaming64", LinkSituation::streaming, 64 },
                                                 RunCallsCase { "Streaming512", LinkSituation::streaming, 512 },
                                                 RunCallsCase { "StalledQueueFull64", LinkSituation::stalledQueueFull,
                                                                64 },
                                                 RunCallsCase { "LinkStalled64", LinkSituation::linkStalled, 64 }),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
