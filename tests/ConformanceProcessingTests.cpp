// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h): the module is loaded
// as a DAW on this platform loads it (dlopen and ModuleEntry on Linux, LoadLibrary and InitDll on
// Windows) and driven only through the VST3 interfaces. This file: audio processing for every
// layout and switch, a host driving it from its own thread, and a full session that ends with the
// module unloaded.

#include "ConformanceTests.h"

namespace
{
    //==============================================================================
    /** The arrangement a host asks for to get this many channels on a bus; none (the input bus
        disabled) is asked for by leaving the bus off, in its default arrangement.
    */
    Vst::SpeakerArrangement arrangementFor (int numChannels)
    {
        switch (numChannels)
        {
            case 1:  return SpeakerArr::kMono;
            case 6:  return SpeakerArr::k51;
            default: return SpeakerArr::kStereo;
        }
    }

    class ConformanceAudio : public ConformanceTest, public ::testing::WithParamInterface<LayoutAndSwitches>
    {};

    TEST_P (ConformanceAudio, OutputFollowsLayoutPassthroughAndBypass)
    {
        const auto& c = GetParam();

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        auto inputs = arrangementFor (c.inputs);
        auto outputs = arrangementFor (c.outputs);
        ASSERT_EQ (instance->getProcessor().setBusArrangements (&inputs, 1, &outputs, 1), Steinberg::kResultTrue);

        instance->setInputBusActive (c.inputs > 0);
        ASSERT_TRUE (instance->startProcessing());

        auto changes = Steinberg::owned (new Vst3ParameterChanges());
        changes->set (passthroughId, c.passthrough ? 1.0 : 0.0);
        changes->set (bypassId, c.bypass ? 1.0 : 0.0);

        // A host hands the input bus's buffers over even while the bus is off.
        const auto input = makeSignal (Vst::SpeakerArr::getChannelCount (inputs), 512);

        // Twice: the first block carries the switches, the second runs with them in place.
        for (auto* blockChanges : { changes.get(), static_cast<Vst3ParameterChanges*> (nullptr) })
        {
            SCOPED_TRACE (blockChanges != nullptr ? "the block that sets the switches" : "the block after it");

            const auto output = instance->process (input, c.outputs, blockChanges);
            ASSERT_EQ (instance->getLastProcessResult(), Steinberg::kResultTrue);
            ASSERT_EQ (output.size(), (size_t) c.outputs);

            for (size_t channel = 0; channel < output.size(); ++channel)
            {
                SCOPED_TRACE ("output channel " + std::to_string (channel));
                const auto source = sourceOfOutput (c, (int) channel);

                if (source == silentOutput)
                    EXPECT_TRUE (isSilent (output[channel]));
                else
                    EXPECT_EQ (output[channel], input[(size_t) source]);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Layouts, ConformanceAudio, ::testing::ValuesIn (allLayoutsAndSwitches()),
                              [] (const auto& testInfo) { return nameOf (testInfo.param); });

    TEST_F (ConformanceTest, AHostDrivingItFromItsOwnThreadTripsNoAssertion)
    {
        // On Linux the framework's wrapper runs its own message thread until an editor attaches to
        // the host's run loop, so a host's calls arrive on another thread. Bundles built with the
        // test seams log every broken JUCE expectation on standard error, in release builds too
        // (JUCE_LOG_ASSERTIONS), so this fails wherever the test command runs it.
        StderrCapture capture;

        {
            auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            ASSERT_TRUE (instance->startProcessing());

            const auto input = makeSignal (2, 512);
            auto changes = Steinberg::owned (new Vst3ParameterChanges());
            changes->set (passthroughId, 0.0);
            changes->set (bypassId, 1.0);
            instance->process (input, 2, changes);

            const auto state = instance->saveState();
            instance->restoreState (state);
            instance->shutDown();
        }

        std::istringstream lines (capture.finish());
        std::vector<std::string> assertions;

        for (std::string line; std::getline (lines, line);)
            if (line.find ("JUCE Assertion failure") != std::string::npos)
                assertions.push_back (line);

        EXPECT_TRUE (assertions.empty()) << assertions.size() << " assertions, the first: " << assertions.front();
    }

    TEST_F (ConformanceTest, AFullHostSessionEndsWithTheModuleUnloaded)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing (48000.0, 512));

        const auto input = makeSignal (2, 512);

        EXPECT_EQ (instance->process (input, 2), input);

        auto off = Steinberg::owned (new Vst3ParameterChanges());
        off->set (passthroughId, 0.0);
        const auto muted = instance->process (input, 2, off);
        EXPECT_TRUE (isSilent (muted[0]) && isSilent (muted[1]));

        auto on = Steinberg::owned (new Vst3ParameterChanges());
        on->set (passthroughId, 1.0);
        EXPECT_EQ (instance->process (input, 2, on), input);

        // setProcessing (false), setActive (false), disconnect, terminate, release: each checked.
        instance->shutDown();
        instance.reset();

        unloadModule();

        // What a host needs of an unloaded module: nothing of it still runs. (Whether the library
        // also leaves the address space is up to the dynamic linker: a library with unique C++
        // symbols stays mapped. Recorded, not required.)
#if defined(__linux__)
        EXPECT_TRUE (waitForThreadsToEnd ({ "Tambrello link", "Tambrello read", "Connection Work" }))
            << "a thread of the plug-in's link outlived the unloaded module";
#endif

        RecordProperty ("module_still_mapped_after_close",
                        Vst3Module::isStillLoaded (libraryUnderTest()) ? "yes" : "no");
    }
}
