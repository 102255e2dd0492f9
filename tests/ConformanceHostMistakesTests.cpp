// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h): the module is loaded
// as a DAW on this platform loads it (dlopen and ModuleEntry on Linux, LoadLibrary and InitDll on
// Windows) and driven only through the VST3 interfaces. This file: hosts that bend the rules. Blocks
// larger than the host set up, calls out of order or malformed, a message that claims to carry a
// controller, and lifecycle calls from another thread while a block runs. The host's buffers lie
// between guard zones (support/HostBlock.h), so a plug-in that touches anything else is caught.

#include "ConformanceTests.h"

#include "support/HostBlock.h"
#include "support/Vst3Message.h"

#include <functional>
#include <limits>

namespace
{
    //==============================================================================
    /** A block shaped as the plug-in's buses are by default: one stereo input, one stereo output. */
    HostBlockShape stereoBlock (Steinberg::int32 numSamples, int bufferSamples)
    {
        // The declared sample count and the real buffer length are set apart, so a case can
        // announce 2147483647 samples over buffers of 64. Bus counts are likewise separate from
        // the bus vectors: a case may set numInputs to -1 while the vector still holds one bus.
        HostBlockShape shape;
        shape.numSamples = numSamples;
        shape.bufferSamples = bufferSamples;
        shape.numInputs = shape.numOutputs = 1;
        shape.inputs = { HostBusShape { 2, true, {} } };
        shape.outputs = { HostBusShape { 2, true, {} } };
        return shape;
    }

    /** A block that keeps to the rules still comes out as the switches say: the input, unchanged. */
    void expectAWorkingInstance (Vst3PluginInstance& instance)
    {
        // Needs an instance that is already processing, with passthrough on, since this block
        // carries no parameter changes. A failed ASSERT leaves this helper only and the calling
        // test would go on, so the tests call it as their last step.
        HostBlock block (stereoBlock (512, 512));
        ASSERT_EQ (instance.getProcessor().process (block.getData()), Steinberg::kResultTrue);
        EXPECT_EQ (block.getFirstOutput(), block.getFirstInput());
    }

    //==============================================================================
    struct LargeBlockCase
    {
        // Becomes the end of the test's name, so it must be unique in its table and hold only
        // characters GoogleTest accepts there.
        const char* name;
        // preparedSize is the largest block the host announces in its setup, numSamples what it
        // then really hands over. Every row has numSamples above preparedSize.
        Steinberg::int32 preparedSize, numSamples;
        bool passthrough, inPlace;
    };

    // TEST_P needs a fixture that is both a test and a source of parameters, hence the two bases.
    // The body stays empty because the case data is all that is added.
    class ConformanceLargeBlocks : public ConformanceTest, public ::testing::WithParamInterface<LargeBlockCase>
    {};

    TEST_P (ConformanceLargeBlocks, AreProcessedWholeWithinTheHostsBuffers)
    {
        const auto& c = GetParam();

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing (48000.0, c.preparedSize));

        // owned() takes over the reference that new created, without adding one. The block gets a
        // plain pointer to this object, so it has to live until process() has returned.
        auto changes = Steinberg::owned (new Vst3ParameterChanges());
        changes->set (passthroughId, c.passthrough ? 1.0 : 0.0);

        // Buffers exactly as long as the block put the guard zone right behind its last sample:
        // with 513 samples, a write to index 513 already shows.
        auto shape = stereoBlock (c.numSamples, c.numSamples);
        shape.inPlace = c.inPlace;
        shape.hasContext = true;
        HostBlock block (shape);
        block.getData().inputParameterChanges = changes;

        ASSERT_EQ (instance->getProcessor().process (block.getData()), Steinberg::kResultTrue);
        EXPECT_TRUE (block.guardsAreIntact()) << "process() wrote outside the host's buffers";

        // In place, input and output share their memory, so a correct process() may overwrite the
        // input and this check would not apply.
        if (! c.inPlace)
        {
            EXPECT_TRUE (block.inputsAreUnchanged()) << "process() wrote to the input";
        }

        const auto output = block.getFirstOutput();
        ASSERT_EQ (output.size(), 2u);

        for (size_t channel = 0; channel < output.size(); ++channel)
        {
            SCOPED_TRACE ("output channel " + std::to_string (channel));

            // The switch travels with the block itself, so it must hold from the first sample to
            // the last. An output that changes over only after the first 512 samples fails here.
            if (c.passthrough)
                EXPECT_EQ (output[channel], block.getFirstInput()[channel]);
            else
                EXPECT_TRUE (isSilent (output[channel]));
        }
    }

    // The sizes vary what is left after whole prepared blocks: 513 leaves 1 sample, 520 leaves 8,
    // 1024 and 4096 leave none, and 3587 is 7 * 512 + 3. The last two rows take many steps of a
    // small size: 8192 is 128 * 64, and 700 samples meet a prepared size of 1.
    INSTANTIATE_TEST_SUITE_P (
        Table, ConformanceLargeBlocks,
        ::testing::Values (LargeBlockCase { "Prepared512Block513", 512, 513, true, false },
                           LargeBlockCase { "Prepared512Block520", 512, 520, true, false },
                           LargeBlockCase { "Prepared512Block1024", 512, 1024, true, false },
                           LargeBlockCase { "Prepared512Block2048PassthroughOff", 512, 2048, false, false },
                           LargeBlockCase { "Prepared512Block4096", 512, 4096, true, false },
                           LargeBlockCase { "Prepared512Block3587InPlace", 512, 3587, true, true },
                           LargeBlockCase { "Prepared64Block8192", 64, 8192, true, false },
                           LargeBlockCase { "Prepared1Block700", 1, 700, true, false }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

#if defined(__linux__)
    TEST_F (ConformanceTest, ALargeBlockReachesTheDesktopApplicationWholeAndInOrder)
    {
        using namespace std::chrono_literals;

        // Receiver, port override and instance are declared in this order so that they are
        // destroyed in reverse: the instance goes first, while the port still points at a receiver
        // that listens.
        LoopbackListener receiver (LoopbackListener::Behaviour::recordFrames);
        ScopedLinkPortOverride port (receiver.getPort());

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing (48000.0, 512));

        // Silent blocks until the link is up and sends: audio made before that is dropped.
        const auto deadline = std::chrono::steady_clock::now() + 60s;

        // The link connects on its own time, so the loop has to keep feeding blocks rather than
        // just wait. The deadline turns a link that never comes up into a failure instead of a
        // hang.
        while (receiver.getFrames().empty())
        {
            ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "the link never sent a frame";
            instance->process (std::vector<std::vector<float>> (2, std::vector<float> (512, 0.0f)), 2);
            std::this_thread::sleep_for (1ms);
        }

        // A ramp that is nowhere zero, so that its pieces stand out from the silent blocks.
        constexpr size_t numSamples = 4096;
        std::vector<std::vector<float>> ramp (2, std::vector<float> (numSamples));

        // The left channel climbs from 1 to 1 + 4095/4096 in steps of 1/4096, which a float holds
        // exactly, so the values can be compared with ==. Every value occurs once, and the right
        // channel is the negative, so swapped channels, gaps and repeats all show.
        for (size_t i = 0; i < numSamples; ++i)
        {
            ramp[0][i] = 1.0f + (float) i / (float) numSamples;
            ramp[1][i] = -ramp[0][i];
        }

        // One call hands over 4096 samples to an instance prepared for 512, eight times the
        // announced size. The host's output is checked here, what the link sends further down.
        EXPECT_EQ (instance->process (ramp, 2), ramp);

        // Each frame's audio message: 14 bytes of header (type, channels, samples, rate, reserved)
        // and then each channel's samples in turn, little-endian 32-bit floats.
        const auto samplesOf = [] (const LoopbackListener::Frame& frame, size_t channel) {
            // Low byte first: the bytes 0x00 and 0x02 give 0 + 2 * 256 = 512 samples.
            const auto numFrameSamples = (size_t) (frame.message[2] | frame.message[3] << 8);
            std::vector<float> samples (numFrameSamples);
            // The samples start at byte 14, which is no multiple of 4, so they are copied rather
            // than read through a float pointer. In a frame of 512 samples channel 1 starts at 14
            // + 512 * 4 = 2062. The copy keeps the byte order, so the test counts on a
            // little-endian machine.
            std::memcpy (samples.data(), frame.message.data() + 14 + channel * numFrameSamples * sizeof (float),
                         numFrameSamples * sizeof (float));
            return samples;
        };

        std::vector<std::vector<float>> received (2);

        // Stops as soon as the left channel is complete, or at the deadline that also covered the
        // wait for the link. Running out of time is no failure by itself: the comparison below
        // then reports what did arrive.
        while (received[0].size() < numSamples && std::chrono::steady_clock::now() < deadline)
        {
            // Each pass goes through all recorded frames from the start, so what the last pass
            // gathered has to be dropped or it would count twice.
            received = { {}, {} };

            // The size test comes first, since front() on a frame without samples would be
            // undefined. The first sample decides for the whole frame: nonzero means ramp, zero
            // means one of the silent blocks. This relies on no frame holding both silence and
            // ramp.
            for (const auto& frame : receiver.getFrames())
                if (frame.message.size() > 14 && frame.message[1] == 2 && samplesOf (frame, 0).front() != 0.0f)
                    for (size_t channel = 0; channel < 2; ++channel)
                        for (auto sample : samplesOf (frame, channel))
                            received[channel].push_back (sample);

            std::this_thread::sleep_for (1ms);
        }

        // Equality of the whole vectors covers length, order and content together: a piece that is
        // lost, doubled or out of turn makes them differ.
        EXPECT_EQ (received, ramp);
        instance->shutDown();
    }
#endif

    //==============================================================================
    struct RefusedBlockCase
    {
        const char* name;
        // Goes to process() as it stands, while the buffers keep their 64 samples whatever it
        // says.
        Steinberg::int32 numSamples;
    };

    class ConformanceRefusedBlocks : public ConformanceTest, public ::testing::WithParamInterface<RefusedBlockCase>
    {};

    TEST_P (ConformanceRefusedBlocks, AreRefusedWithoutTouchingTheHostsBuffers)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing (48000.0, 512));

        // The buffers are small: no host could hand over this many samples.
        HostBlock block (stereoBlock (GetParam().numSamples, 64));

        // A refusal has to come before the first sample is read or written: with 64-sample
        // buffers, even a start on the larger counts would run into the guard zones.
        EXPECT_EQ (instance->getProcessor().process (block.getData()), Steinberg::kResultFalse);
        EXPECT_TRUE (block.buffersAreUnchanged()) << "a refused block wrote to the host's buffers";
        EXPECT_TRUE (block.guardsAreIntact()) << "a refused block wrote outside the host's buffers";

        // A refused block must leave no trace in the instance: the next proper block comes through
        // without a new setup.
        expectAWorkingInstance (*instance);
    }

    // Two rows lie below zero and two above the limit of 1 << 20 = 1048576, the nearest by one
    // sample. The most negative value is listed besides -1 because it has no positive counterpart
    // in 32 bits, so negating it overflows.
    INSTANTIATE_TEST_SUITE_P (
        Table, ConformanceRefusedBlocks,
        ::testing::Values (RefusedBlockCase { "MinusOne", -1 },
                           RefusedBlockCase { "MostNegative", std::numeric_limits<Steinberg::int32>::min() },
                           RefusedBlockCase { "OneAboveTwoToTheTwentieth", (1 << 20) + 1 },
                           RefusedBlockCase { "Largest", std::numeric_limits<Steinberg::int32>::max() }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    TEST_F (ConformanceTest, SetupsWithoutARealBlockSizeAreRefused)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        // Zero is refused here although the table of refused blocks does not list it: as a
        // maximum, it would leave no room for any block.
        for (const auto maxSamples : { 0, -1, (1 << 20) + 1, std::numeric_limits<Steinberg::int32>::max(),
                                       std::numeric_limits<Steinberg::int32>::min() })
        {
            SCOPED_TRACE ("maxSamplesPerBlock " + std::to_string (maxSamples));
            // Mode, sample format and rate are the same in each round and are ordinary values, so
            // the block size is the one thing left to refuse.
            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamples, 48000.0 };
            EXPECT_EQ (instance->getProcessor().setupProcessing (setup), Steinberg::kResultFalse);
        }

        // The limit itself is accepted: 1048576 passes where 1048577 was refused above. That the
        // instance starts at all also shows that five refused setups left it usable.
        ASSERT_TRUE (instance->startProcessing (48000.0, 1 << 20));
        expectAWorkingInstance (*instance);
    }

    //==============================================================================
    /** A call made out of order or malformed: what the host did before it (from a new instance),
        and how the block's shape differs from what the plug-in's buses need.
    */
    struct MisplacedCallCase
    {
        const char* name;
        // Both functions are called for every case without a check, and an empty std::function
        // would throw. A case with nothing to change therefore passes a lambda that does nothing.
        std::function<void (Vst3PluginInstance&)> before;
        std::function<void (HostBlockShape&)> misshape;
    };

    void activateBothBuses (Vst3PluginInstance& instance)
    {
        instance.getComponent().activateBus (Vst::kAudio, Vst::kInput, 0, true);
        instance.getComponent().activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    }

    void setUpWithoutActivating (Vst3PluginInstance& instance)
    {
        // Goes as far as a valid setup and leaves out setActive (true), so the missing activation
        // is the only rule the following process() breaks.
        activateBothBuses (instance);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
        instance.getProcessor().setupProcessing (setup);
    }

    void widenTheInputTo51 (Vst3PluginInstance& instance)
    {
        // 5.1 means six channels. The plug-in has to accept this arrangement, otherwise the
        // refusal that follows would prove nothing about the call order.
        Vst::SpeakerArrangement input = SpeakerArr::k51, output = SpeakerArr::kStereo;
        ASSERT_EQ (instance.getProcessor().setBusArrangements (&input, 1, &output, 1), Steinberg::kResultTrue);
    }

    // Wraps the member function so that it can stand in the table and so that a failed start is
    // recorded as a fatal failure, which the test looks for afterwards.
    void startProcessing (Vst3PluginInstance& instance) { ASSERT_TRUE (instance.startProcessing (48000.0, 512)); }

    // Gives the block the six channels that the widened bus expects. The refusal then comes from
    // the missing activation, not from a channel count that does not fit.
    void sixInputChannels (HostBlockShape& shape) { shape.inputs[0].numChannels = 6; }

    // The first four rows break the order of calls with a block that fits the buses; the rest
    // start processing properly and then hand over a block whose counts and arrays do not fit
    // together.
    const MisplacedCallCase misplacedCalls[] = {
        { "ProcessBeforeTheComponentIsActive", setUpWithoutActivating, [] (HostBlockShape&) {} },
        { "ProcessBeforeAnySetup", activateBothBuses, [] (HostBlockShape&) {} },
        { "ProcessAfterTheInputWasWidenedWithoutActivating",
          [] (Vst3PluginInstance& instance) {
        // Starting and stopping first means that the instance has once been prepared for stereo.
        // Whatever it prepared then was made for two input channels and must not be used for six.
        startProcessing (instance);
        instance.stopProcessing();
        widenTheInputTo51 (instance);
    }, sixInputChannels },
        { "ProcessAfterTheInputWasWidenedWithoutAnySetup",
          [] (Vst3PluginInstance& instance) {
        // Here nothing was ever prepared: the buses are active and the input is wide, but no block
        // size or sample rate has been given.
        activateBothBuses (instance);
        widenTheInputTo51 (instance);
    }, sixInputChannels },
        { "InputsCountedWithoutAnArray", startProcessing, [] (HostBlockShape& shape) { shape.hasInputArray = false; } },
        { "OutputsCountedWithoutAnArray", startProcessing,
          [] (HostBlockShape& shape) { shape.hasOutputArray = false; } },
        { "NegativeCountOfInputs", startProcessing, [] (HostBlockShape& shape) { shape.numInputs = -1; } },
        { "NegativeCountOfOutputs", startProcessing, [] (HostBlockShape& shape) { shape.numOutputs = -1; } },
        { "NegativeCountOfInputChannels", startProcessing,
          [] (HostBlockShape& shape) { shape.inputs[0].numChannels = -1; } },
        { "NegativeCountOfOutputChannels", startProcessing,
          [] (HostBlockShape& shape) { shape.outputs[0].numChannels = -1; } },
    };

    class ConformanceMisplacedCalls : public ConformanceTest, public ::testing::WithParamInterface<MisplacedCallCase>
    {};

    TEST_P (ConformanceMisplacedCalls, AreRefusedWithoutTouchingTheHostsBuffers)
    {
        const auto& c = GetParam();

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        c.before (*instance);
        // An ASSERT that fails inside before() returns from that function only. Without this line
        // the test would go on with an instance in an unknown state.
        ASSERT_FALSE (HasFatalFailure());

        // Every case starts from the same valid block, so what misshape changes is all that is
        // wrong with its shape.
        auto shape = stereoBlock (512, 512);
        c.misshape (shape);
        HostBlock block (shape);

        EXPECT_EQ (instance->getProcessor().process (block.getData()), Steinberg::kResultFalse);
        EXPECT_TRUE (block.buffersAreUnchanged()) << "a refused call wrote to the host's buffers";
        EXPECT_TRUE (block.guardsAreIntact()) << "a refused call wrote outside the host's buffers";

        // Back in the order hosts use, the instance works as ever.
        Vst::SpeakerArrangement stereo = SpeakerArr::kStereo, alsoStereo = SpeakerArr::kStereo;
        // Stopping comes first because some cases are still processing here, and the bus
        // arrangement is to be changed on an inactive instance. Cases that never started take the
        // same path.
        instance->stopProcessing();
        // Takes back the 5.1 input of the two widening cases; for the others it asks for what they
        // already have. expectAWorkingInstance needs the stereo input, as its block has two
        // channels.
        ASSERT_EQ (instance->getProcessor().setBusArrangements (&stereo, 1, &alsoStereo, 1), Steinberg::kResultTrue);
        ASSERT_TRUE (instance->startProcessing (48000.0, 512));
        expectAWorkingInstance (*instance);
    }

    INSTANTIATE_TEST_SUITE_P (Table, ConformanceMisplacedCalls, ::testing::ValuesIn (misplacedCalls),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    struct ArrangementCase
    {
        const char* name;
        // False passes a null array while the count still claims a bus. The count of outputs is
        // fixed at 1 in the test, so only numIns can be negative.
        bool withInputs, withOutputs;
        Vst::SpeakerArrangement input, output;
        Steinberg::int32 numIns;
    };

    class ConformanceUnreadableArrangements : public ConformanceTest,
                                              public ::testing::WithParamInterface<ArrangementCase>
    {};

    TEST_P (ConformanceUnreadableArrangements, AreRefusedAndChangeNothing)
    {
        const auto& c = GetParam();

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        // setBusArrangements takes pointers to non-const values, and the parameter is const, so it
        // gets copies.
        auto input = c.input, output = c.output;
        EXPECT_EQ (processor.setBusArrangements (c.withInputs ? &input : nullptr, c.numIns,
                                                 c.withOutputs ? &output : nullptr, 1),
                   Steinberg::kResultFalse);

        // Zero is not the stereo arrangement, so a getter that reported success without writing
        // could not pass the comparison below.
        Vst::SpeakerArrangement inputNow = 0, outputNow = 0;
        ASSERT_EQ (processor.getBusArrangement (Vst::kInput, 0, inputNow), Steinberg::kResultTrue);
        ASSERT_EQ (processor.getBusArrangement (Vst::kOutput, 0, outputNow), Steinberg::kResultTrue);
        // Each case asks for mono on at least one side that can be read. A call that applied that
        // half before it refused the other would show up here as mono instead of stereo.
        EXPECT_EQ (inputNow, SpeakerArr::kStereo);
        EXPECT_EQ (outputNow, SpeakerArr::kStereo);

        startProcessing (*instance);
        expectAWorkingInstance (*instance);
    }

    // Stereo is the two lowest bits, so kStereo | 1ull << 50 holds a valid pair and one stray bit:
    // a check that only looks for left and right would let it through. Bit 63 alone is the sign
    // bit if the mask is ever read as a signed number.
    INSTANTIATE_TEST_SUITE_P (
        Table, ConformanceUnreadableArrangements,
        ::testing::Values (
            ArrangementCase { "InputsCountedWithoutAnArray", false, true, SpeakerArr::kMono, SpeakerArr::kMono, 1 },
            ArrangementCase { "OutputsCountedWithoutAnArray", true, false, SpeakerArr::kMono, SpeakerArr::kMono, 1 },
            ArrangementCase { "NegativeCountOfInputs", true, true, SpeakerArr::kMono, SpeakerArr::kMono, -1 },
            ArrangementCase { "InputWithBit63", true, true, 1ull << 63, SpeakerArr::kMono, 1 },
            ArrangementCase { "OutputWithBit63", true, true, SpeakerArr::kMono, SpeakerArr::kStereo | 1ull << 63, 1 },
            ArrangementCase { "InputWithBit50", true, true, SpeakerArr::kStereo | 1ull << 50, SpeakerArr::kMono, 1 },
            ArrangementCase { "InputWithEveryBit", true, true, ~0ull, SpeakerArr::kMono, 1 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    /** The parts of an instance that a host connects through proxies of its own, as hosts that
        run plug-ins in another process or keep them apart do: component and controller, each
        initialised, neither connected to the other directly.
    */
    class ConformanceControllerMessages : public ConformanceTest
    {
    protected:
        /** A host context that makes messages, as the controller asks of it to reach its component. */
        class MessagingHost final : public Vst3HostObject<Vst::IHostApplication>
        {
        public:
            Steinberg::tresult PLUGIN_API getName (Vst::String128 name) override
            {
                // 128 is the capacity of a String128 in characters, not in bytes.
                Vst3Strings::copyToTChars (u"Tambrello messaging host", name, 128);
                return Steinberg::kResultOk;
            }

            Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID, void** obj) override
            {
                *obj = nullptr;

                // Messages are the one thing this host makes. For any other class the caller gets
                // a failure and the null pointer written above, never a stale one. The new message
                // is handed out without owned(), because its first reference belongs to the
                // caller.
                if (! Steinberg::FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid.toTUID()))
                    return Steinberg::kResultFalse;

                *obj = static_cast<Vst::IMessage*> (new Vst3Message());
                return Steinberg::kResultOk;
            }
        };

        /** The host's end of a connection: it hands what one side sends on to the other. */
        class ConnectionProxy final : public Vst3HostObject<Vst::IConnectionPoint>
        {
        public:
            explicit ConnectionProxy (Vst::IConnectionPoint* destinationToUse) : destination (destinationToUse) {}

            // There is nothing to store: the destination is fixed at construction, and this proxy
            // carries messages in one direction only. A full connection takes two of them.
            Steinberg::tresult PLUGIN_API connect (Vst::IConnectionPoint*) override { return Steinberg::kResultTrue; }
            Steinberg::tresult PLUGIN_API disconnect (Vst::IConnectionPoint*) override
            {
                return Steinberg::kResultTrue;
            }

            Steinberg::tresult PLUGIN_API notify (Vst::IMessage* message) override
            {
                // Passed on at once, on the sender's thread, and the receiver's result goes back
                // to the sender. A message sent during connect() has therefore been handled by the
                // time connect() returns.
                return destination->notify (message);
            }

        private:
            // Held without a reference, so it must outlive every message sent through the proxy.
            // In the test below it belongs to the fixture, which outlives the test's body.
            Vst::IConnectionPoint* destination;
        };

        void SetUp() override
        {
            // The base class comes first, as the factory used below is its own. A fatal failure
            // there leaves only its SetUp, so the next line has to look for it before going on.
            ConformanceTest::SetUp();
            ASSERT_FALSE (HasFatalFailure());

            const auto info = findClass (kVstAudioEffectClass);
            component = createObject<Vst::IComponent> (info.cid);
            ASSERT_NE (component, nullptr);
            ASSERT_EQ (component->initialize (host), Steinberg::kResultOk);

            // The component itself names its controller, as hosts learn it, so the test does not
            // assume which class belongs to it.
            Steinberg::TUID controllerCid {};
            ASSERT_EQ (component->getControllerClassId (controllerCid), Steinberg::kResultOk);
            controller = createObject<Vst::IEditController> (controllerCid);
            ASSERT_NE (controller, nullptr);
            ASSERT_EQ (controller->initialize (host), Steinberg::kResultOk);

            // FUnknownPtr asks the object for the interface and stays null if it is not offered,
            // which the two checks below catch.
            componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component);
            controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller);
            ASSERT_NE (componentConnection, nullptr);
            ASSERT_NE (controllerConnection, nullptr);
        }

        void TearDown() override
        {
            // GoogleTest runs TearDown even after SetUp has failed halfway, so either object may
            // still be null here.
            if (controller != nullptr)
                controller->terminate();

            if (component != nullptr)
                component->terminate();

            // The connections are references to the same two objects, so all four have to go
            // before an object is really released. That must happen before the base class tears
            // down, since a release runs code inside the plug-in's module.
            controllerConnection = nullptr;
            componentConnection = nullptr;
            controller = nullptr;
            component = nullptr;
            ConformanceTest::TearDown();
        }

        template <typename Interface>
        IPtr<Interface> createObject (const Steinberg::TUID cid)
        {
            // The factory returns an untyped pointer to the interface asked for. Since the ID and
            // the cast both come from Interface, they cannot disagree. The object arrives with one
            // reference, which owned() takes over; any failure ends in a null pointer.
            void* object = nullptr;

            if (factory->createInstance (cid, Interface::iid, &object) != Steinberg::kResultOk || object == nullptr)
                return nullptr;

            return Steinberg::owned (static_cast<Interface*> (object));
        }

        /** What the component does with a message of the controller's name carrying this number. */
        Steinberg::tresult notifyComponent (Steinberg::int64 number, bool withAttributes = true)
        {
            // The message's ID and its attribute share one name. Without attributes,
            // getAttributes() may return null, so the number is set only if there is a list to
            // hold it.
            auto message = Steinberg::owned (new Vst3Message (withAttributes));
            message->setMessageID ("JuceVST3EditController");

            if (auto* attributes = message->getAttributes())
                attributes->setInt ("JuceVST3EditController", number);

            return componentConnection->notify (message);
        }

        // Component and controller are both given this host in initialize(). It is declared before
        // them, so it is destroyed after them.
        IPtr<MessagingHost> host = Steinberg::owned (new MessagingHost());
        IPtr<Vst::IComponent> component;
        IPtr<Vst::IEditController> controller;
        FUnknownPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;
    };

    TEST_F (ConformanceControllerMessages, AForgedControllerAddressIsIgnored)
    {
        // Numbers that are no controller of this module: small ones, one no object has, the host's
        // own message and the component itself, the controller's interface (not the object the
        // controller sends), and the most negative.
        auto someHostObject = Steinberg::owned (new Vst3Message());

        for (const auto number : std::vector<Steinberg::int64> {
                 0, 1, 0x1234, (Steinberg::int64) 0xDEADBEEFCAFEull,
                 (Steinberg::int64) (std::intptr_t) someHostObject.get(),
                 (Steinberg::int64) (std::intptr_t) component.get(),
                 (Steinberg::int64) (std::intptr_t) controller.get(), std::numeric_limits<Steinberg::int64>::min() })
        {
            SCOPED_TRACE ("number " + std::to_string (number));
            // The result is not judged. What counts is that the call returns, without using the
            // number as an address, and that the controller is still unconnected at the end.
            notifyComponent (number);
        }

        // A message with the right name but no attributes takes another path in the component than
        // a wrong number does, so it is sent as well.
        notifyComponent (0x1234, false);

        // The controller, which never reached the processor, lists no parameters yet.
        EXPECT_EQ (controller->getParameterCount(), 0);
    }

    TEST_F (ConformanceControllerMessages, TheControllersOwnMessageThroughTheHostStillConnectsIt)
    {
        // The controller cannot see its component through the host's proxy, so it sends its own
        // address in a message, which the proxy hands to the component.
        auto toComponent = Steinberg::owned (new ConnectionProxy (componentConnection));
        auto toController = Steinberg::owned (new ConnectionProxy (controllerConnection));
        // Each side gets the proxy that leads to the other one. The component is connected first,
        // so it already has its peer when the controller's message reaches it.
        ASSERT_EQ (componentConnection->connect (toController), Steinberg::kResultOk);
        ASSERT_EQ (controllerConnection->connect (toComponent), Steinberg::kResultOk);

        // Connected to the processor, the controller lists its parameters: Passthrough and Bypass.
        EXPECT_EQ (controller->getParameterCount(), 2);

        // Undone in reverse order, while both proxies still exist: they are local to this test and
        // lose their references at its end.
        controllerConnection->disconnect (toComponent);
        componentConnection->disconnect (toController);
    }

    //==============================================================================
    TEST_F (ConformanceTest, SetupAndActivationOnAnotherThreadWaitForTheBlockThatRuns)
    {
        using namespace std::chrono_literals;

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing (48000.0, 512));

        // The host's audio thread goes on processing while its other thread, against the rules,
        // deactivates, sets up other block sizes (also while active) and activates again.
        std::atomic<bool> stop { false };
        // The audio thread only counts, and the main thread judges after the join. One block can
        // add to wrong twice, once for its guards and once for its content, so it counts findings,
        // not blocks.
        std::atomic<int> taken { 0 }, refused { 0 }, wrong { 0 };

        // No ASSERT may stand between here and join(): it would return from the test, and
        // destroying a thread that is still joinable ends the whole program.
        std::thread audioThread ([&] {
            while (! stop)
            {
                // A new block for every call, so that damage done by one call is not counted again
                // for the next.
                HostBlock block (stereoBlock (512, 512));
                const auto result = instance->getProcessor().process (block.getData());

                if (! block.guardsAreIntact())
                    ++wrong;

                if (result == Steinberg::kResultTrue)
                {
                    ++taken;

                    // Taken means processed in full. This holds for 512 samples even while the
                    // setup in force says 64, which makes the block eight times the announced
                    // size.
                    if (block.getFirstOutput() != block.getFirstInput())
                        ++wrong;
                }
                else
                {
                    // Blocks that arrive while the component is inactive may be refused, and how
                    // many do depends on timing. Such a block must leave the buffers as they were.
                    ++refused;

                    if (! block.buffersAreUnchanged())
                        ++wrong;
                }
            }
        });

        auto& component = instance->getComponent();
        auto& processor = instance->getProcessor();
        const auto deadline = std::chrono::steady_clock::now() + 60s;

        for (auto round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round)
        {
            // One size below the block's 512 samples, one above and one equal. Ending on 512
            // leaves the instance, after each round, as it was at the start.
            for (const auto maxSamples : { 64, 4096, 512 })
            {
                Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamples, 48000.0 };
                // The first setup comes while the component is active, the second while it is not.
                // Results are ignored because the test asks what happens to the running blocks,
                // not which setups are accepted.
                processor.setupProcessing (setup);
                component.setActive (false);
                processor.setupProcessing (setup);
                component.setActive (true);
            }

            // Some blocks get through between the rounds, as hosts keep calling.
            const auto before = taken.load();

            // Waits for at least one more block to be taken, so the rounds cannot all slip by
            // between two calls of process(). This is also what makes 40 rounds add up to at least
            // 40 taken blocks.
            while (taken.load() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (100us);
        }

        stop = true;
        // The thread uses the counters, the flag and the instance by reference, so it must have
        // ended before they are read for the last time and go out of scope.
        audioThread.join();

        EXPECT_EQ (wrong.load(), 0) << "blocks that wrote outside the host's buffers or came out wrong";
        // One block per round is the least the waiting loop allows. If the deadline cut the rounds
        // short, the count can fall below 40, and the test fails here.
        EXPECT_GE (taken.load(), 40);
        // Both counts go into the test report for information. The number of refused blocks has no
        // limit, as it varies with the machine's scheduling.
        RecordProperty ("blocks_taken", taken.load());
        RecordProperty ("blocks_refused", refused.load());
    }
}
