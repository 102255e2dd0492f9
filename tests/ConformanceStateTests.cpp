// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h): the module is loaded
// as a DAW on this platform loads it (dlopen and ModuleEntry on Linux, LoadLibrary and InitDll on
// Windows) and driven only through the VST3 interfaces. This file: the saved state, restoring it,
// and states that are empty or foreign.

#include "ConformanceTests.h"

namespace
{
    //==============================================================================
    /** How a host delivers a switch to the plug-in. */
    enum class Delivery
    {
        processCall,   // parameter changes inside process, as automation and host edits arrive
        controllerEdit // the controller's setParamNormalized while the transport is stopped
    };

    void setSwitches (Vst3PluginInstance& instance, Delivery delivery, bool passthroughOn, bool bypassOn)
    {
        if (delivery == Delivery::processCall)
        {
            auto changes = Steinberg::owned (new Vst3ParameterChanges());
            changes->set (passthroughId, passthroughOn ? 1.0 : 0.0);
            changes->set (bypassId, bypassOn ? 1.0 : 0.0);
            EXPECT_EQ (instance.flushParameters (*changes), Steinberg::kResultTrue);
            return;
        }

        EXPECT_EQ (instance.getController().setParamNormalized (passthroughId, passthroughOn ? 1.0 : 0.0),
                   Steinberg::kResultTrue);
        EXPECT_EQ (instance.getController().setParamNormalized (bypassId, bypassOn ? 1.0 : 0.0),
                   Steinberg::kResultTrue);
    }

    TEST_F (ConformanceTest, SavedStateStartsWithThePassthroughByte)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing());

        const std::string trailer = "JUCEPrivateData";

        for (const auto on : { true, false, true })
        {
            SCOPED_TRACE (on ? "on" : "off");
            setSwitches (*instance, Delivery::processCall, on, false);

            const auto state = instance->saveState();
            ASSERT_GT (state.size(), 1u + trailer.size());

            // The processor's byte comes first; the framework's container follows it.
            EXPECT_EQ (state.front(), on ? 1 : 0);
            EXPECT_EQ (std::string (state.end() - (std::ptrdiff_t) trailer.size(), state.end()), trailer);
        }
    }

    struct RoundTripCase
    {
        const char* label;
        Delivery delivery;
        bool passthroughOn, bypassOn;
        bool sizeableStream;
    };

    const RoundTripCase roundTripCases[] = {
        { "passthrough off, bypass on, via process", Delivery::processCall, false, true, true },
        { "passthrough off, bypass on, via controller", Delivery::controllerEdit, false, true, true },
        { "passthrough on, bypass off, via process", Delivery::processCall, true, false, true },
        { "passthrough off, bypass off, via process", Delivery::processCall, false, false, true },
        { "passthrough on, bypass on, via controller", Delivery::controllerEdit, true, true, true },
        { "passthrough off, bypass on, unsized stream", Delivery::processCall, false, true, false },
    };

    TEST_F (ConformanceTest, BothSwitchesSurviveSaveAndRestore)
    {
        for (const auto& testCase : roundTripCases)
        {
            SCOPED_TRACE (testCase.label);

            std::vector<char> saved;

            {
                auto original = createInstance();
                ASSERT_TRUE (original->isReady()) << original->getFailure();

                if (testCase.delivery == Delivery::processCall)
                {
                    ASSERT_TRUE (original->startProcessing());
                }

                setSwitches (*original, testCase.delivery, testCase.passthroughOn, testCase.bypassOn);
                saved = original->saveState();
            }

            // The restoring instance starts from the opposite values, so both must change.
            auto restored = createInstance();
            ASSERT_TRUE (restored->isReady()) << restored->getFailure();
            setSwitches (*restored, Delivery::controllerEdit, ! testCase.passthroughOn, ! testCase.bypassOn);

            EXPECT_EQ (restored->restoreState (saved, testCase.sizeableStream), Steinberg::kResultTrue);

            auto& controller = restored->getController();
            EXPECT_EQ (controller.getParamNormalized (passthroughId), testCase.passthroughOn ? 1.0 : 0.0);
            EXPECT_EQ (controller.getParamNormalized (bypassId), testCase.bypassOn ? 1.0 : 0.0);

            // And the audio follows the restored switches.
            ASSERT_TRUE (restored->startProcessing());
            const auto input = makeSignal (2, 256);
            const auto output = restored->process (input, 2);
            ASSERT_EQ (restored->getLastProcessResult(), Steinberg::kResultTrue);

            if (testCase.bypassOn || testCase.passthroughOn)
                EXPECT_EQ (output, input);
            else
                EXPECT_TRUE (isSilent (output[0]) && isSilent (output[1]));
        }
    }

    struct ForeignStateCase
    {
        const char* label;
        std::vector<char> bytes;
        bool sizeableStream;
        bool passthroughBefore;
        bool passthroughAfter;
    };

    std::vector<char> randomBytes (size_t count)
    {
        std::mt19937 generator (20240611);
        std::uniform_int_distribution<int> byte (0, 255);
        std::vector<char> bytes (count);

        for (auto& b : bytes)
            b = (char) byte (generator);

        return bytes;
    }

    TEST_F (ConformanceTest, EmptyOrForeignStatesLeaveAWorkingPlugin)
    {
        const auto noise = randomBytes (4096);
        const auto noiseTurnsOn = noise.front() != 0;

        // A state without the framework's container is all the processor's: its first byte decides.
        const ForeignStateCase cases[] = {
            { "empty, sized stream", {}, true, true, true },
            { "empty, unsized stream", {}, false, true, true },
            { "single byte 0x00", { 0x00 }, true, true, false },
            { "single byte 0x01", { 0x01 }, true, false, true },
            { "single byte 0x02", { 0x02 }, true, false, true },
            { "0x01 and trailing bytes", { 0x01, 0x7F, 0x00 }, true, false, true },
            { "random bytes, sized stream", noise, true, ! noiseTurnsOn, noiseTurnsOn },
            { "random bytes, unsized stream", noise, false, ! noiseTurnsOn, noiseTurnsOn },
        };

        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (testCase.label);

            auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            setSwitches (*instance, Delivery::controllerEdit, testCase.passthroughBefore, false);

            const auto result = instance->restoreState (testCase.bytes, testCase.sizeableStream);

            // Nothing to read is an error for the component; the processor then keeps its value.
            EXPECT_EQ (result, testCase.bytes.empty() ? Steinberg::kResultFalse : Steinberg::kResultTrue);

            auto& controller = instance->getController();
            EXPECT_EQ (controller.getParamNormalized (passthroughId), testCase.passthroughAfter ? 1.0 : 0.0);
            EXPECT_EQ (controller.getParamNormalized (bypassId), 0.0);

            ASSERT_TRUE (instance->startProcessing());
            const auto input = makeSignal (2, 128);
            const auto output = instance->process (input, 2);
            EXPECT_EQ (instance->getLastProcessResult(), Steinberg::kResultTrue);

            if (testCase.passthroughAfter)
                EXPECT_EQ (output, input);
            else
                EXPECT_TRUE (isSilent (output[0]) && isSilent (output[1]));
        }
    }
}
