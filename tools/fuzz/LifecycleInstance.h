#pragma once

#include "support/HostBlock.h"

#include "support/Vst3PluginInstance.h"

#include <memory>
#include <optional>

//==============================================================================
/**
    One instance of the plug-in driven by a host that may call anything in any order, through
    the VST3 interfaces only: the audio component and its controller, initialised and connected as
    hosts do, and from then on whatever the fuzzer chooses. It remembers what a host can know
    (whether it activated the component and which buses, the block size it set up, the switches it
    sent), and after every process() call checks what the plug-in did with the host's buffers:

    - nothing outside them was touched (guard zones), and no input was written;
    - a call the plug-in refused wrote nothing at all;
    - a call that keeps to the rules (active, the buses as the plug-in reports them, every channel
      there) was taken, and its output is what the switches and the layout say, however large the
      block.

    A failed check aborts the program (reportLifecycleFault), which libFuzzer reports. Only the
    thread that made it may call it.
*/
class LifecycleInstance
{
public:
    static constexpr Steinberg::Vst::ParamID passthroughId = 0x290CA194;
    static constexpr Steinberg::Vst::ParamID bypassId = 0x62797073;

    LifecycleInstance (Steinberg::IPluginFactory& factory, const Steinberg::TUID componentCid);

    void setupProcessing (double sampleRate, Steinberg::int32 maxSamplesPerBlock, Steinberg::int32 sampleSize,
                          Steinberg::int32 processMode);
    void setActive (bool shouldBeActive);
    void setProcessing (bool shouldProcess);
    void setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                             Steinberg::Vst::SpeakerArrangement* outputs, Steinberg::int32 numOuts);
    void activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction, Steinberg::int32 index,
                      bool state);
    void askAboutBuses (Steinberg::Vst::BusDirection direction, Steinberg::int32 index);
    void terminateAndInitialize();

    /** One process() call of this shape, with the switches set to these values in it if given.
        A shape marked exact is rebuilt to the buses as the plug-in reports them.
    */
    void process (HostBlockShape shape, bool exact, std::optional<double> passthrough, std::optional<double> bypass);

    /** The largest block the host set up last (the framework's default before any setup). */
    Steinberg::int32 getPreparedBlockSize() const noexcept { return preparedBlockSize; }

private:
    Steinberg::Vst::SpeakerArrangement getArrangement (Steinberg::Vst::BusDirection direction) const;
    void checkOutput (const HostBlock& block, Steinberg::Vst::SpeakerArrangement input,
                      Steinberg::Vst::SpeakerArrangement output) const;

    std::unique_ptr<Vst3PluginInstance> instance;
    bool active = false;
    bool inputBusActive = false, outputBusActive = false;
    double passthroughValue = 1.0, bypassValue = 0.0;
    Steinberg::int32 preparedBlockSize = 1024;
};

/** With LIFECYCLE_FUZZER_TRACE set in the environment, prints what one call did (to replay an
    input and read what it asks of the plug-in).
*/
void traceLifecycleCall (const char* format, ...);

/** Reports a check that failed and aborts. */
[[noreturn]] void reportLifecycleFault (const char* what);
