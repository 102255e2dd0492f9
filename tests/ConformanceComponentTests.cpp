// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h): the module is loaded
// as a DAW on this platform loads it (dlopen and ModuleEntry on Linux, LoadLibrary and InitDll on
// Windows) and driven only through the VST3 interfaces. This file: component and controller
// creation and connection, buses and arrangements, and what processing they set up.

#include "ConformanceTests.h"

namespace
{
    //==============================================================================
    TEST_F (ConformanceTest, ComponentNamesTheControllerAndTheTwoConnect)
    {
        auto instance = createInstance();
        // Stops the test here on failure, because everything below uses the instance.
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        const auto controllerInfo = findClass (controllerClass.category);
        // The id the component gives for its controller must be the one the factory lists, or a
        // host could not create the matching controller.
        EXPECT_EQ (toBytes (instance->getControllerCid()), toBytes (controllerInfo.cid));

        // The component state handed over at creation made the controller ask the host to reread
        // its parameter values.
        const auto flags = instance->getHandler().getRestartFlags();
        // Each entry is a set of bits, so the flag is masked out: it may arrive together with
        // others and in any of the calls.
        EXPECT_TRUE (
            std::any_of (flags.begin(), flags.end(), [] (auto f) { return (f & Vst::kParamValuesChanged) != 0; }));
    }

    // Creates the controller straight from the factory, with no component beside it, so nothing
    // has connected to it when its parameters are counted.
    TEST_F (ConformanceTest, ControllerHasNoParametersUntilConnected)
    {
        const auto info = findClass (controllerClass.category);

        void* object = nullptr;
        ASSERT_EQ (factory->createInstance (info.cid, Vst::IEditController::iid, &object), Steinberg::kResultOk);
        // owned() takes over the reference that createInstance handed out without adding another,
        // so the controller is released exactly once at the end of the scope.
        auto controller = Steinberg::owned (static_cast<Vst::IEditController*> (object));

        auto host = Steinberg::owned (new Vst3HostApplication());
        ASSERT_EQ (controller->initialize (host.get()), Steinberg::kResultOk);

        EXPECT_EQ (controller->getParameterCount(), 0);
        // Pairs with initialize() and has to come before the last reference to the controller
        // goes.
        EXPECT_EQ (controller->terminate(), Steinberg::kResultOk);
    }

    // The id is a real one with some bits of its first byte flipped, so the factory has to compare
    // that byte to tell the two apart.
    TEST_F (ConformanceTest, ComponentRefusesAnUnknownClass)
    {
        Steinberg::TUID unknown {};
        std::memcpy (unknown, platformBytes (componentClass).data(), sizeof (unknown));
        unknown[0] ^= 0x55;

        // Starts as a non-null marker that is never dereferenced: only if the factory itself
        // writes null on refusal does the check below pass.
        void* object = reinterpret_cast<void*> (1);
        EXPECT_NE (factory->createInstance (unknown, Vst::IComponent::iid, &object), Steinberg::kResultOk);
        EXPECT_EQ (object, nullptr);
    }

    //==============================================================================
    TEST_F (ConformanceTest, BusesAreOneStereoMainInputAndOutputAndNoEventBuses)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& component = instance->getComponent();

        struct ExpectedBus
        {
            Vst::BusDirection direction;
            const char16_t* name;
        };

        // Both directions go through the same checks, since the two buses differ only in direction
        // and name.
        for (const auto& expected : { ExpectedBus { Vst::kInput, u"Input" }, ExpectedBus { Vst::kOutput, u"Output" } })
        {
            SCOPED_TRACE (expected.direction == Vst::kInput ? "input" : "output");

            EXPECT_EQ (component.getBusCount (Vst::kAudio, expected.direction), 1);
            EXPECT_EQ (component.getBusCount (Vst::kEvent, expected.direction), 0);

            Vst::BusInfo info {};
            ASSERT_EQ (component.getBusInfo (Vst::kAudio, expected.direction, 0, info), Steinberg::kResultTrue);
            EXPECT_EQ (info.mediaType, Vst::kAudio);
            EXPECT_EQ (info.direction, expected.direction);
            EXPECT_EQ (info.channelCount, 2);
            EXPECT_EQ (Vst3Strings::fromTChars (info.name), expected.name);
            EXPECT_EQ (info.busType, Vst::kMain);
            // Compared as a whole rather than masked, so any further flag on the bus fails too.
            EXPECT_EQ (info.flags, (Steinberg::uint32) Vst::BusInfo::kDefaultActive);

            // No layout has this value, so a call that reports success without writing the result
            // is caught by the comparison with stereo.
            Vst::SpeakerArrangement arrangement = -1;
            EXPECT_EQ (instance->getProcessor().getBusArrangement (expected.direction, 0, arrangement),
                       Steinberg::kResultTrue);
            EXPECT_EQ (arrangement, SpeakerArr::kStereo);

            // Index 1 is one past the only audio bus, and there is no event bus even at index 0.
            // Both queries, and activating such a bus, must be refused.
            Vst::BusInfo none {};
            EXPECT_EQ (component.getBusInfo (Vst::kAudio, expected.direction, 1, none), Steinberg::kResultFalse);
            EXPECT_EQ (component.getBusInfo (Vst::kEvent, expected.direction, 0, none), Steinberg::kResultFalse);
            EXPECT_EQ (component.activateBus (Vst::kEvent, expected.direction, 0, true), Steinberg::kResultFalse);
        }
    }

    //==============================================================================
    struct ArrangementCase
    {
        // Shown in the trace of a failure, to tell which row of the table it came from.
        const char* label;
        Vst::SpeakerArrangement input, output;
        bool accepted;
    };

    // Mono or stereo output with any input; every other output refused.
    const ArrangementCase arrangementCases[] = {
        { "mono in, mono out", SpeakerArr::kMono, SpeakerArr::kMono, true },
        { "stereo in, mono out", SpeakerArr::kStereo, SpeakerArr::kMono, true },
        { "mono in, stereo out", SpeakerArr::kMono, SpeakerArr::kStereo, true },
        { "stereo in, stereo out", SpeakerArr::kStereo, SpeakerArr::kStereo, true },
        { "quad in, stereo out", SpeakerArr::k40Music, SpeakerArr::kStereo, true },
        { "5.1 in, stereo out", SpeakerArr::k51, SpeakerArr::kStereo, true },
        { "7.1 in, mono out", SpeakerArr::k71Cine, SpeakerArr::kMono, true },
        { "stereo in, 5.1 out", SpeakerArr::kStereo, SpeakerArr::k51, false },
        { "stereo in, quad out", SpeakerArr::kStereo, SpeakerArr::k40Music, false },
        { "mono in, 7.1 out", SpeakerArr::kMono, SpeakerArr::k71Cine, false },
        { "5.1 in, 5.1 out", SpeakerArr::k51, SpeakerArr::k51, false },
        { "stereo in, no output", SpeakerArr::kStereo, SpeakerArr::kEmpty, false },
    };

    // Each row gets a fresh instance, so the layout settled on in one row cannot influence the
    // next. A failed ASSERT ends the whole test, leaving the later rows unchecked, while a failed
    // EXPECT lets them run.
    TEST_F (ConformanceTest, BusArrangementsAcceptMonoOrStereoOutputWithAnyInput)
    {
        for (const auto& testCase : arrangementCases)
        {
            SCOPED_TRACE (testCase.label);

            auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            auto& processor = instance->getProcessor();

            // setBusArrangements takes pointers to non-const values, so it is given copies of the
            // table's constants.
            auto inputs = testCase.input;
            auto outputs = testCase.output;
            const auto result = processor.setBusArrangements (&inputs, 1, &outputs, 1);

            // Read back whether or not the request was accepted, because the processing further
            // down is sized by the settled layout and not by the requested one.
            Vst::SpeakerArrangement input = -1, output = -1;
            ASSERT_EQ (processor.getBusArrangement (Vst::kInput, 0, input), Steinberg::kResultTrue);
            ASSERT_EQ (processor.getBusArrangement (Vst::kOutput, 0, output), Steinberg::kResultTrue);

            if (testCase.accepted)
            {
                EXPECT_EQ (result, Steinberg::kResultTrue);
                EXPECT_EQ (input, testCase.input);
                EXPECT_EQ (output, testCase.output);
            }
            else
            {
                // After a refusal the host asks what the plug-in settled on, and uses that.
                EXPECT_EQ (result, Steinberg::kResultFalse);
                // Only the output is pinned down after a refusal; the input may settle on any
                // layout, and the processing below follows whatever it is.
                EXPECT_TRUE (output == SpeakerArr::kMono || output == SpeakerArr::kStereo)
                    << "settled on output " << output;
            }

            // Whatever was settled on works: the main channel passes with passthrough on.
            ASSERT_TRUE (instance->startProcessing());
            // Channel counts come from the settled layouts: an accepted 5.1 input gets six
            // channels of signal, while a refused 5.1 output is processed with the one or two
            // channels the plug-in fell back to.
            const auto signal = makeSignal (Vst::SpeakerArr::getChannelCount (input), 256);
            const auto processed = instance->process (signal, Vst::SpeakerArr::getChannelCount (output));

            EXPECT_EQ (instance->getLastProcessResult(), Steinberg::kResultTrue);
            // Has to stop the test, since front() on an empty result is undefined.
            ASSERT_FALSE (processed.empty());
            // Compares only the first channel, the one both sides have in every row: mono in with
            // stereo out has no second input channel to compare with. The samples must match
            // exactly, not approximately.
            EXPECT_EQ (processed.front(), signal.front());
        }
    }

    // A new instance starts with a stereo output, so the table's refusals all begin there. Here an
    // accepted change to mono comes first, and the refusal then starts from a layout that is not
    // the default.
    TEST_F (ConformanceTest, ARefusedOutputLeavesASupportedLayoutAfterAMonoOne)
    {
        // Refused when the output was mono, too, the plug-in settles on an output it supports.
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        Vst::SpeakerArrangement inputs = SpeakerArr::kStereo, outputs = SpeakerArr::kMono;
        ASSERT_EQ (processor.setBusArrangements (&inputs, 1, &outputs, 1), Steinberg::kResultTrue);

        // The input changes in the refused request as well, but what becomes of it is left open;
        // only the output is checked.
        inputs = SpeakerArr::kMono;
        outputs = SpeakerArr::k51;
        EXPECT_EQ (processor.setBusArrangements (&inputs, 1, &outputs, 1), Steinberg::kResultFalse);

        Vst::SpeakerArrangement output = -1;
        ASSERT_EQ (processor.getBusArrangement (Vst::kOutput, 0, output), Steinberg::kResultTrue);
        EXPECT_TRUE (output == SpeakerArr::kMono || output == SpeakerArr::kStereo) << "settled on output " << output;
    }

    // The request succeeds although the input stays stereo, so a successful result does not mean
    // that the input took the requested arrangement. A host learns the real one by asking for it
    // afterwards.
    TEST_F (ConformanceTest, AnEmptyInputArrangementKeepsTheInputAsItWas)
    {
        // Hosts switch an input off with activateBus; an empty arrangement alone does not disable it.
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        Vst::SpeakerArrangement inputs = SpeakerArr::kEmpty, outputs = SpeakerArr::kStereo;
        EXPECT_EQ (processor.setBusArrangements (&inputs, 1, &outputs, 1), Steinberg::kResultTrue);

        Vst::SpeakerArrangement input = -1;
        ASSERT_EQ (processor.getBusArrangement (Vst::kInput, 0, input), Steinberg::kResultTrue);
        EXPECT_EQ (input, SpeakerArr::kStereo);
    }

    // Offers two inputs to a plug-in that has one. The call's own result is not checked, only that
    // the layout stays as it was.
    TEST_F (ConformanceTest, ArrangementsForMoreBusesThanThereAreChangeNothing)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        // Mono differs from the stereo that a new instance starts with, so a request applied even
        // in part, to the input or the output alone, shows up below.
        Vst::SpeakerArrangement inputs[] = { SpeakerArr::kMono, SpeakerArr::kMono };
        Vst::SpeakerArrangement outputs[] = { SpeakerArr::kMono };
        processor.setBusArrangements (inputs, 2, outputs, 1);

        Vst::SpeakerArrangement input = -1, output = -1;
        ASSERT_EQ (processor.getBusArrangement (Vst::kInput, 0, input), Steinberg::kResultTrue);
        ASSERT_EQ (processor.getBusArrangement (Vst::kOutput, 0, output), Steinberg::kResultTrue);
        EXPECT_EQ (input, SpeakerArr::kStereo);
        EXPECT_EQ (output, SpeakerArr::kStereo);
    }

    //==============================================================================
    TEST_F (ConformanceTest, ProcessesThirtyTwoBitOnlyWithoutLatencyOrTail)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        EXPECT_EQ (processor.canProcessSampleSize (Vst::kSample32), Steinberg::kResultTrue);
        EXPECT_EQ (processor.canProcessSampleSize (Vst::kSample64), Steinberg::kResultFalse);

        // The refusal has to hold in setupProcessing as well as in the query above. Only the
        // sample size is out of the ordinary here; 512 samples at 48000 Hz are common values.
        Vst::ProcessSetup doubleSetup { Vst::kRealtime, Vst::kSample64, 512, 48000.0 };
        EXPECT_EQ (processor.setupProcessing (doubleSetup), Steinberg::kResultFalse);

        EXPECT_EQ (processor.getLatencySamples(), 0u);
        EXPECT_EQ (processor.getTailSamples(), (Steinberg::uint32) Vst::kNoTail);

        // Starting must still work on the instance that has just refused a setup. Latency and tail
        // are then asked again, because preparing to play is where a processor could change them.
        ASSERT_TRUE (instance->startProcessing());
        EXPECT_EQ (processor.getLatencySamples(), 0u);
        EXPECT_EQ (processor.getTailSamples(), (Steinberg::uint32) Vst::kNoTail);
    }
}
