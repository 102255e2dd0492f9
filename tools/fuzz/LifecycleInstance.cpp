/*
 * Makes single host calls on one plug-in instance and aborts the program when an answer or a
 * buffer is not what the call allows. Accepted calls leave a record of what later audio depends
 * on: whether the component is active, the block size, the main buses' switches and the two
 * parameter values. A block is built with guarded buffers, processed, and tested for stray writes;
 * if it keeps to the rules, its output is then compared sample by sample with what that record
 * predicts. A record updated after a refused call would make later comparisons wrong.
 */
#include "LifecycleInstance.h"

#include "support/Vst3ParameterChanges.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Vst = Steinberg::Vst;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

// Does not return, so code after a failed check can rely on the condition having held.
void reportLifecycleFault (const char* what)
{
    std::fprintf (stderr, "LifecycleFuzzer: %s\n", what);
    std::abort();
}

void traceLifecycleCall (const char* format, ...)
{
    // The environment is looked up once, at the first call, and the answer is kept; setting the
    // variable later in the run has no effect.
    static const auto tracing = std::getenv ("LIFECYCLE_FUZZER_TRACE") != nullptr;

    if (! tracing)
        return;

    std::va_list arguments;
    va_start (arguments, format);
    std::vfprintf (stderr, format, arguments);
    va_end (arguments);
    std::fputc ('\n', stderr);
}

namespace
{
    void check (bool condition, const char* what)
    {
        if (! condition)
            reportLifecycleFault (what);
    }

    // More samples than any host hands over in one call; the plug-in refuses such blocks.
    constexpr Steinberg::int32 maxSamplesPerCall = 1 << 20;

    /** Layouts whose first two channels are left and right, or the one channel, in the order of
        both the host and the framework, so that what passes through them is known.
    */
    bool hasKnownChannelOrder (Vst::SpeakerArrangement arrangement)
    {
        // A block in another layout, such as k71CineFullFront, is still tested for stray writes
        // but not sample by sample.
        return arrangement == SpeakerArr::kEmpty || arrangement == SpeakerArr::kMono
               || arrangement == SpeakerArr::kStereo || arrangement == SpeakerArr::k51;
    }
}

LifecycleInstance::LifecycleInstance (Steinberg::IPluginFactory& factory, const Steinberg::TUID componentCid)
    : instance (std::make_unique<Vst3PluginInstance> (factory, componentCid))
{
    check (instance->isReady(), "an instance could not be set up");
}

void LifecycleInstance::setupProcessing (double sampleRate, Steinberg::int32 maxSamplesPerBlock,
                                         Steinberg::int32 sampleSize, Steinberg::int32 processMode)
{
    // The fields follow the order in which VST3 declares them, which differs from the order of
    // this method's parameters.
    Vst::ProcessSetup setup { processMode, sampleSize, maxSamplesPerBlock, sampleRate };
    const auto result = instance->getProcessor().setupProcessing (setup);
    traceLifecycleCall ("setupProcessing (rate %g, max %d, size %d, mode %d): %d", sampleRate, maxSamplesPerBlock,
                        sampleSize, processMode, result);
    // Rate and mode take no part, so a NaN rate with 512 samples of 32 bits must be accepted. The
    // largest block size accepted is 1048576; 1048577 must be refused, and so must 0.
    const auto acceptable =
        sampleSize == Vst::kSample32 && maxSamplesPerBlock > 0 && maxSamplesPerBlock <= maxSamplesPerCall;

    check ((result == Steinberg::kResultOk) == acceptable,
           "setupProcessing refused a setup it can take, or took one it cannot");

    // A refused setup leaves the earlier size in place, because the fuzzer picks its block sizes
    // around what the plug-in last agreed to.
    if (result == Steinberg::kResultOk)
        preparedBlockSize = maxSamplesPerBlock;
}

void LifecycleInstance::setActive (bool shouldBeActive)
{
    // Traced before the call, so that the line is already out if the plug-in crashes inside it.
    traceLifecycleCall ("setActive (%d)", shouldBeActive);
    check (instance->getComponent().setActive (shouldBeActive) == Steinberg::kResultOk, "setActive failed");
    active = shouldBeActive;
}

// The answer is not looked at and nothing is recorded, so the checks on a block are the same
// whether processing is on or off.
void LifecycleInstance::setProcessing (bool shouldProcess) { instance->getProcessor().setProcessing (shouldProcess); }

void LifecycleInstance::setBusArrangements (Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                            Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts)
{
    // Taken before the call, as the only record of the buses against which a refusal can be
    // compared.
    const auto before = std::make_pair (getArrangement (Vst::kInput), getArrangement (Vst::kOutput));
    const auto result = instance->getProcessor().setBusArrangements (inputs, numIns, outputs, numOuts);
    traceLifecycleCall ("setBusArrangements (%s %d, %s %d): %d", inputs != nullptr ? "inputs" : "null", numIns,
                        outputs != nullptr ? "outputs" : "null", numOuts, result);

    // An active component, counts without arrays and speakers that do not exist leave the buses
    // as they were.
    const auto undefined = [] (const Vst::SpeakerArrangement* arrangements, Steinberg::int32 count) {
        // The order matters: a negative count and a missing array are settled first, so any_of
        // walks only entries that exist, and none for a count of 0. The shift keeps bits 50 to 63:
        // 1ull << 50 leaves 1 and is undefined, while stereo leaves 0.
        return count < 0 || (count > 0 && arrangements == nullptr)
               || std::any_of (arrangements, arrangements + std::max (0, count),
                               [] (auto a) { return (a >> 50) != 0; });
    };

    if (active || undefined (inputs, numIns) || undefined (outputs, numOuts))
    {
        // Acceptance is a fault only for an undefined request. An active component may answer a
        // readable one either way, provided the buses stay the same, which the next check tests.
        check (result != Steinberg::kResultTrue || ! (undefined (inputs, numIns) || undefined (outputs, numOuts)),
               "setBusArrangements took an arrangement it cannot read");
        check (before == std::make_pair (getArrangement (Vst::kInput), getArrangement (Vst::kOutput)),
               "a refused setBusArrangements changed the buses");
    }
}

void LifecycleInstance::activateBus (Vst::MediaType type, Vst::BusDirection direction, Steinberg::int32 index,
                                     bool state)
{
    const auto result = instance->getComponent().activateBus (type, direction, index, state);
    traceLifecycleCall ("activateBus (type %d, direction %d, index %d, %d): %d", type, direction, index, state, result);

    // Only the first audio bus each way matters to checkOutput, so an event bus, another index or
    // a refused call leaves both flags alone.
    if (type == Vst::kAudio && index == 0 && result == Steinberg::kResultTrue)
        (direction == Vst::kInput ? inputBusActive : outputBusActive) = state;
}

void LifecycleInstance::askAboutBuses (Vst::BusDirection direction, Steinberg::int32 index)
{
    // The answers go unchecked, since the index may name no bus at all; -1 and 2 are among those
    // the fuzzer asks about.
    Vst::SpeakerArrangement arrangement = 0;
    instance->getProcessor().getBusArrangement (direction, index, arrangement);

    Vst::BusInfo info {};
    instance->getComponent().getBusInfo (Vst::kAudio, direction, index, info);
    instance->getComponent().getBusCount (Vst::kAudio, direction);
}

void LifecycleInstance::terminateAndInitialize()
{
    // A host that ends an instance and starts it again without making a new one.
    auto& component = instance->getComponent();
    check (component.terminate() == Steinberg::kResultOk, "terminate failed");
    // Must follow terminate, which ends the first initialization. The component gets no host
    // context this time and has to start without one.
    check (component.initialize (nullptr) == Steinberg::kResultOk, "initialize again failed");
}

Vst::SpeakerArrangement LifecycleInstance::getArrangement (Vst::BusDirection direction) const
{
    Vst::SpeakerArrangement arrangement = 0;
    // Bus 0 must answer in every state the calls have led to; a failure aborts, so callers never
    // work with the placeholder 0.
    check (instance->getProcessor().getBusArrangement (direction, 0, arrangement) == Steinberg::kResultTrue,
           "getBusArrangement failed for the main bus");
    return arrangement;
}

void LifecycleInstance::process (HostBlockShape shape, bool exact, std::optional<double> passthrough,
                                 std::optional<double> bypass)
{
    // Read before the call, because both the channel counts of an exact block and the expected
    // output follow from them.
    const auto inputArrangement = getArrangement (Vst::kInput);
    const auto outputArrangement = getArrangement (Vst::kOutput);

    if (exact)
    {
        // An exact block drops the picked shapes for one bus each way, sized by the current
        // arrangement: stereo gives two channels, kEmpty none. The empty list at the end means
        // that no channel is null.
        shape.numInputs = shape.numOutputs = 1;
        shape.hasInputArray = shape.hasOutputArray = true;
        shape.inputs = { HostBusShape { SpeakerArr::getChannelCount (inputArrangement), true, {} } };
        shape.outputs = { HostBusShape { SpeakerArr::getChannelCount (outputArrangement), true, {} } };
    }

    auto changes = Steinberg::owned (new Vst3ParameterChanges());

    if (passthrough.has_value())
        changes->set (passthroughId, *passthrough);

    if (bypass.has_value())
        changes->set (bypassId, *bypass);

    auto outputChanges = Steinberg::owned (new Vst3ParameterChanges());

    HostBlock block (shape);
    const auto changesSwitches = passthrough.has_value() || bypass.has_value();
    // A switch value forces the list to be handed over even if the shape asks for none; otherwise
    // the values recorded below would include a change the plug-in never received.
    block.getData().inputParameterChanges = shape.hasParameterChanges || changesSwitches ? changes.get() : nullptr;
    block.getData().outputParameterChanges = shape.hasOutputParameterChanges ? outputChanges.get() : nullptr;

    const auto result = instance->getProcessor().process (block.getData());
    traceLifecycleCall ("process (%d samples, %d inputs, %d outputs%s%s): %d", shape.numSamples, shape.numInputs,
                        shape.numOutputs, exact ? ", exact" : "", shape.inPlace ? ", in place" : "", result);

    // Tested before the result is looked at, since neither a refused nor an accepted block may
    // write past its buffers.
    check (block.guardsAreIntact(), "process() wrote outside the host's buffers");

    if (result != Steinberg::kResultTrue)
    {
        check (block.buffersAreUnchanged(), "a refused process() call wrote to the host's buffers");
        return;
    }

    check (block.inputsAreUnchanged(), "process() wrote to an input buffer that no output shares");

    // Recorded only once the block is accepted, and before checkOutput, which expects a change to
    // hold for the whole block that carries it. Without a new value the last one stays in force.
    passthroughValue = passthrough.value_or (passthroughValue);
    bypassValue = bypass.value_or (bypassValue);

    // The comparison with bufferSamples leaves out blocks that came with smaller buffers than they
    // claim: 1048577 samples arrive with room for 64, so their output cannot be compared in full.
    const auto keepsToTheRules = exact && active && shape.numSamples >= 0 && shape.numSamples <= shape.bufferSamples
                                 && hasKnownChannelOrder (inputArrangement) && hasKnownChannelOrder (outputArrangement);

    if (keepsToTheRules)
        checkOutput (block, inputArrangement, outputArrangement);
}

void LifecycleInstance::checkOutput (const HostBlock& block, Vst::SpeakerArrangement inputArrangement,
                                     Vst::SpeakerArrangement) const
{
    const auto output = block.getFirstOutput();

    // An output bus the host left off is not written at all.
    if (! outputBusActive)
    {
        check (block.buffersAreUnchanged(), "process() wrote to an output bus the host left off");
        return;
    }

    const auto numInputChannels = (size_t) SpeakerArr::getChannelCount (inputArrangement);
    // Either switch alone lets the input through, and 0.5 is where a switch turns on: 0.25 counts
    // as off, 0.75 as on.
    const auto passes = passthroughValue >= 0.5 || bypassValue >= 0.5;
    const auto& input = block.getFirstInput();

    for (size_t channel = 0; channel < output.size(); ++channel)
    {
        // Channels beyond the input's must be silent: with mono in and stereo out, channel 0
        // repeats the input and channel 1 is all zeros. An input bus left off silences both.
        const auto carriesInput = passes && inputBusActive && channel < numInputChannels;

        for (size_t i = 0; i < output[channel].size(); ++i)
        {
            const auto expected = carriesInput ? input[channel][i] : 0.0f;

            // Compared without tolerance, because samples are either passed on unchanged or
            // replaced by zero, never scaled or mixed.
            if (output[channel][i] != expected)
                reportLifecycleFault ("a block that keeps to the rules did not come out as the switches and buses say");
        }
    }
}
