// The calls a host makes to the plug-in's VST3 interfaces, in whatever order, with whatever
// values: setupProcessing, setActive, setProcessing, setBusArrangements, activateBus, bus
// questions, process() with blocks of any size and shape (buses counted with and without arrays,
// negative counts, null channels, in-place buffers, with and without a process context, with
// parameter changes), terminate and initialize again, and messages to a component that claim to
// come from its controller. Up to three instances live side by side and the input says which one
// each call goes to; some are ended and made anew.
//
// After every call LifecycleInstance checks what the plug-in did with the host's buffers: nothing
// outside them touched, no input written, nothing written by a refused call, and a block that
// keeps to the rules taken and passed or silenced as the switches say, however large it is. The
// framework's wrapper is compiled in here as the bundle compiles it, patched.

#include "LifecycleInstance.h"

#include "support/LoopbackPorts.h"
#include "support/Vst3HostApplication.h"
#include "support/Vst3HostFailures.h"
#include "support/Vst3Message.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <memory>
#include <string>

namespace Vst = Steinberg::Vst;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

// The framework's wrapper, compiled into this program, defines the module's entry points.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
extern "C" bool ModuleEntry (void* sharedLibraryHandle);

void reportVst3HostFailure (const std::string& what) { reportLifecycleFault (what.c_str()); }

namespace
{
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::TUID componentCid {};
    LifecycleInstance* firstInstance = nullptr;

    constexpr size_t maxInstances = 3;
    constexpr int maxCallsPerInput = 64;

    template <typename T, size_t size>
    T pick (FuzzedDataProvider& input, const std::array<T, size>& values)
    {
        return values[input.ConsumeIntegralInRange<size_t> (0, size - 1)];
    }

    Vst::SpeakerArrangement pickArrangement (FuzzedDataProvider& input)
    {
        // The arrangements hosts use, none at all, and bits that no speaker has.
        static constexpr std::array<Vst::SpeakerArrangement, 10> arrangements { SpeakerArr::kMono,
                                                                                SpeakerArr::kStereo,
                                                                                SpeakerArr::k51,
                                                                                SpeakerArr::k71CineFullFront,
                                                                                SpeakerArr::kEmpty,
                                                                                SpeakerArr::kStereo,
                                                                                SpeakerArr::kAmbi1stOrderACN,
                                                                                1ull << 63,
                                                                                1ull << 50,
                                                                                SpeakerArr::kMono };

        if (input.ConsumeIntegralInRange (0, 15) == 0)
            return input.ConsumeIntegral<Vst::SpeakerArrangement>();

        return pick (input, arrangements);
    }

    void setBusArrangements (FuzzedDataProvider& input, LifecycleInstance& instance)
    {
        std::array<Vst::SpeakerArrangement, 2> inputs { pickArrangement (input), pickArrangement (input) };
        std::array<Vst::SpeakerArrangement, 2> outputs { pickArrangement (input), pickArrangement (input) };
        const auto numIns = input.ConsumeIntegralInRange<Steinberg::int32> (-1, 2);
        const auto numOuts = input.ConsumeIntegralInRange<Steinberg::int32> (-1, 2);
        const auto withoutInputs = input.ConsumeIntegralInRange (0, 7) == 0;
        const auto withoutOutputs = input.ConsumeIntegralInRange (0, 7) == 0;

        instance.setBusArrangements (withoutInputs ? nullptr : inputs.data(), numIns,
                                     withoutOutputs ? nullptr : outputs.data(), numOuts);
    }

    void setupProcessing (FuzzedDataProvider& input, LifecycleInstance& instance)
    {
        static constexpr std::array<double, 8> rates { 48000.0,
                                                       44100.0,
                                                       96000.0,
                                                       22050.5,
                                                       0.0,
                                                       -1.0,
                                                       std::numeric_limits<double>::infinity(),
                                                       std::numeric_limits<double>::quiet_NaN() };
        static constexpr std::array<Steinberg::int32, 12> sizes {
            512, 64, 1, 33, 1024, 4096, 0, -1, 128, (1 << 20) + 1, std::numeric_limits<Steinberg::int32>::max(), 256
        };

        const auto rate = pick (input, rates);
        const auto maxSamples = pick (input, sizes);
        const auto sampleSize = input.ConsumeIntegralInRange (0, 7) == 0 ? Vst::kSample64 : Vst::kSample32;
        const auto mode = input.ConsumeIntegralInRange<Steinberg::int32> (0, 2);
        instance.setupProcessing (rate, maxSamples, sampleSize, mode);
    }

    HostBusShape pickBusShape (FuzzedDataProvider& input)
    {
        static constexpr std::array<Steinberg::int32, 8> channelCounts { 2, 1, 0, 6, 2, -1, 8, 1 };

        HostBusShape bus;
        bus.numChannels = pick (input, channelCounts);
        bus.hasChannelArray = input.ConsumeIntegralInRange (0, 7) != 0;

        if (input.ConsumeIntegralInRange (0, 5) == 0)
            for (auto channel = 0; channel < bus.numChannels; ++channel)
                bus.nullChannels.push_back (input.ConsumeBool());

        return bus;
    }

    /** The number of samples in a block: around the size the host set up, far above it, none,
        and sizes no host buffer has.
    */
    Steinberg::int32 pickNumSamples (FuzzedDataProvider& input, Steinberg::int32 prepared)
    {
        const std::array<Steinberg::int32, 14> sizes { prepared,
                                                       prepared + 1,
                                                       prepared - 1,
                                                       2 * prepared + 5,
                                                       0,
                                                       1,
                                                       17,
                                                       4096,
                                                       7 * prepared + 3,
                                                       -1,
                                                       std::numeric_limits<Steinberg::int32>::min(),
                                                       (1 << 20) + 1,
                                                       std::numeric_limits<Steinberg::int32>::max(),
                                                       64 };

        if (input.ConsumeIntegralInRange (0, 7) == 0)
            return input.ConsumeIntegralInRange<Steinberg::int32> (0, 9000);

        return pick (input, sizes);
    }

    void process (FuzzedDataProvider& input, LifecycleInstance& instance)
    {
        HostBlockShape shape;
        shape.numSamples = pickNumSamples (input, instance.getPreparedBlockSize());

        // Blocks no host could hand over come with small buffers: the plug-in must not touch them.
        constexpr Steinberg::int32 largestBuffer = 40000;
        shape.bufferSamples = shape.numSamples >= 0 && shape.numSamples <= largestBuffer ? shape.numSamples : 64;

        const auto exact = input.ConsumeBool();

        if (! exact)
        {
            shape.numInputs = input.ConsumeIntegralInRange<Steinberg::int32> (-1, 2);
            shape.numOutputs = input.ConsumeIntegralInRange<Steinberg::int32> (-1, 2);
            shape.hasInputArray = input.ConsumeIntegralInRange (0, 7) != 0;
            shape.hasOutputArray = input.ConsumeIntegralInRange (0, 7) != 0;

            // A negative count still has one bus behind it, for a plug-in that believes it.
            for (auto bus = 0; bus < std::max (1, (int) shape.numInputs); ++bus)
                shape.inputs.push_back (pickBusShape (input));

            for (auto bus = 0; bus < std::max (1, (int) shape.numOutputs); ++bus)
                shape.outputs.push_back (pickBusShape (input));
        }

        shape.inPlace = input.ConsumeIntegralInRange (0, 3) == 0;
        shape.hasContext = input.ConsumeBool();

        static constexpr std::array<double, 4> switchValues { 0.0, 1.0, 0.25, 0.75 };
        std::optional<double> passthrough, bypass;

        if (input.ConsumeIntegralInRange (0, 3) == 0)
            passthrough = pick (input, switchValues);

        if (input.ConsumeIntegralInRange (0, 5) == 0)
            bypass = pick (input, switchValues);

        shape.hasParameterChanges = input.ConsumeIntegralInRange (0, 3) != 0;
        shape.hasOutputParameterChanges = input.ConsumeBool();

        instance.process (shape, exact, passthrough, bypass);
    }

    // Each value is taken from the input in its own statement, in the order make-lifecycle-seeds.py
    // writes them: the order in which a call's arguments are evaluated is the compiler's.
    void activateBus (FuzzedDataProvider& input, LifecycleInstance& instance)
    {
        const auto type = input.ConsumeIntegralInRange (0, 7) == 0 ? Vst::kEvent : Vst::kAudio;
        const auto direction = input.ConsumeBool() ? Vst::kInput : Vst::kOutput;
        const auto index = input.ConsumeIntegralInRange<Steinberg::int32> (-1, 1);
        const auto state = input.ConsumeBool();
        instance.activateBus (type, direction, index, state);
    }

    void askAboutBuses (FuzzedDataProvider& input, LifecycleInstance& instance)
    {
        const auto direction = input.ConsumeBool() ? Vst::kInput : Vst::kOutput;
        const auto index = input.ConsumeIntegralInRange<Steinberg::int32> (-1, 2);
        instance.askAboutBuses (direction, index);
    }

    /** A component that its controller has not reached yet gets a message claiming to carry the
        controller's address, as the framework's controller sends it where the host connects the two
        through proxies; the number is anything but a controller of this module.
    */
    void notifyWithForgedController (FuzzedDataProvider& input)
    {
        void* object = nullptr;

        if (factory->createInstance (componentCid, Vst::IComponent::iid, &object) != Steinberg::kResultOk)
            reportLifecycleFault ("createInstance of a component failed");

        auto component = Steinberg::owned (static_cast<Vst::IComponent*> (object));
        auto hostApplication = Steinberg::owned (new Vst3HostApplication());
        component->initialize (hostApplication);

        const auto withAttributes = input.ConsumeIntegralInRange (0, 7) != 0;
        auto message = Steinberg::owned (new Vst3Message (withAttributes));
        message->setMessageID ("JuceVST3EditController");

        const std::array<Steinberg::int64, 5> forgeries { input.ConsumeIntegral<Steinberg::int64>(), 0, 0x1234,
                                                          (Steinberg::int64) (std::intptr_t) component.get(),
                                                          (Steinberg::int64) (std::intptr_t) message.get() };

        if (auto* attributes = message->getAttributes())
            attributes->setInt ("JuceVST3EditController", pick (input, forgeries));

        Steinberg::FUnknownPtr<Vst::IConnectionPoint> connection (component);
        traceLifecycleCall ("notify (%s)", withAttributes ? "a forged controller" : "no attributes");
        connection->notify (message);

        component->terminate();
    }

    void runCall (FuzzedDataProvider& input, std::array<std::unique_ptr<LifecycleInstance>, maxInstances>& instances)
    {
        auto& slot = instances[input.ConsumeIntegralInRange<size_t> (0, maxInstances - 1)];

        if (slot == nullptr)
            slot = std::make_unique<LifecycleInstance> (*factory, componentCid);

        auto& instance = *slot;

        switch (input.ConsumeIntegralInRange (0, 12))
        {
            case 0:  setupProcessing (input, instance); break;
            case 1:  instance.setActive (input.ConsumeBool()); break;
            case 2:  instance.setProcessing (input.ConsumeBool()); break;
            case 3:  setBusArrangements (input, instance); break;
            case 4:  activateBus (input, instance); break;
            case 5:  askAboutBuses (input, instance); break;
            case 6:  notifyWithForgedController (input); break;
            case 7:  instance.terminateAndInitialize(); break;
            case 8:  slot.reset(); break;
            default: process (input, instance); break;
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The plug-in's link (test seams) tries a loopback port held bound but not listening: refused
    // at once, it never reaches a receiver or the desktop application on this machine.
    static RefusingPort linkPort;

    if (linkPort.getPort() <= 0)
        reportLifecycleFault ("no free loopback port for the plug-in's link");

    ::setenv ("TAMBRELLO_LINK_PORT", std::to_string (linkPort.getPort()).c_str(), 1);

    // A Linux host calls the module's entry first, with the module's handle: here, the program's.
    if (! ModuleEntry (::dlopen (nullptr, RTLD_NOW)) || (factory = GetPluginFactory()) == nullptr)
        reportLifecycleFault ("the module did not start");

    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info {};

        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
            && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentCid, info.cid, sizeof (Steinberg::TUID));

            // One instance lives for the whole run, as a host's first plug-in does, so that the
            // framework's message thread is not ended and started again around every input.
            // Never destroyed: libFuzzer ends the process without unwinding.
            firstInstance = new LifecycleInstance (*factory, componentCid);
            return 0;
        }
    }

    reportLifecycleFault ("the factory lists no audio component");
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    FuzzedDataProvider input (data, size);
    std::array<std::unique_ptr<LifecycleInstance>, maxInstances> instances;

    for (auto call = 0; call < maxCallsPerInput && input.remaining_bytes() > 0; ++call)
        runCall (input, instances);

    return 0;
}
