/*
 * Takes one plug-in through the calls a VST3 host makes, from creating its component and
 * controller to releasing them. The constructor runs setUp, which sets a flag after a stage that
 * has to be undone; shutDown reads these flags, so it can also tear down a set-up that stopped
 * half-way. startProcessing comes before the first process call, and stopProcessing undoes it.
 * State travels through a memory stream, which is rewound before the controller reads it.
 */
#include "Vst3PluginInstance.h"

#include "Vst3HostFailures.h"
#include "Vst3MemoryStream.h"
#include "Vst3ProcessBlock.h"

namespace Vst = Steinberg::Vst;

using Steinberg::FUnknownPtr;
using Steinberg::tresult;

namespace
{
    // Reports a wrong answer without passing it on, so that callers such as shutDown go on to
    // their remaining steps.
    void expectOk (tresult result, const char* call)
    {
        if (result != Steinberg::kResultOk)
            reportVst3HostFailure (std::string (call) + " answered " + std::to_string (result)
                                   + " instead of kResultOk");
    }
}

// The host context and the component handler are created before setUp runs, because setUp passes
// both to the plug-in. A failed set-up does not throw: ready stays false and failure names the
// step.
Vst3PluginInstance::Vst3PluginInstance (Steinberg::IPluginFactory& factory, const Steinberg::TUID componentCid)
    : hostApplication (Steinberg::owned (new Vst3HostApplication())),
      componentHandler (Steinberg::owned (new Vst3ComponentHandler()))
{
    ready = setUp (factory, componentCid);
}

Vst3PluginInstance::~Vst3PluginInstance() { shutDown(); }

bool Vst3PluginInstance::startProcessing (double sampleRate, Steinberg::int32 maxBlockSize)
{
    // The framework treats a bus as off until the host activates it.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        // The output bus is switched on in either case. The input bus gets an explicit false when
        // setInputBusActive turned it off.
        const auto shouldBeActive = direction == Vst::kOutput || inputBusActive;

        if (component->activateBus (Vst::kAudio, direction, 0, shouldBeActive) != Steinberg::kResultTrue)
            return false;
    }

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };

    // VST3 wants the sample rate and the largest block size set while the component is inactive,
    // so this comes before setActive.
    if (processor->setupProcessing (setup) != Steinberg::kResultOk)
        return false;

    if (component->setActive (true) != Steinberg::kResultOk)
        return false;

    // Noted before setProcessing is tried: if that call fails, stopProcessing still deactivates
    // the component but does not send setProcessing (false).
    active = true;

    if (processor->setProcessing (true) != Steinberg::kResultOk)
        return false;

    processing = true;
    return true;
}

std::vector<std::vector<float>> Vst3PluginInstance::process (const std::vector<std::vector<float>>& input,
                                                             int numOutputChannels, Vst3ParameterChanges* changes)
{
    std::vector<std::vector<float>> output;
    // The return value carries the audio, so the processor's answer is kept aside for
    // getLastProcessResult.
    lastProcessResult = processOneBlock (*processor, input, numOutputChannels, untouchedMarker, output, changes);
    return output;
}

tresult Vst3PluginInstance::flushParameters (Vst3ParameterChanges& changes)
{
    // ProcessData starts with no samples and no buses. Leaving them at 0 is what makes this a call
    // that carries parameters only.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.inputParameterChanges = &changes;
    return processor->process (data);
}

std::vector<char> Vst3PluginInstance::saveState()
{
    auto stream = Steinberg::owned (new Vst3MemoryStream());
    // A failed getState is reported, and the bytes written up to then are still returned.
    expectOk (component->getState (stream), "getState");
    return stream->getData();
}

tresult Vst3PluginInstance::restoreState (const std::vector<char>& bytes, bool sizeableStream,
                                          Steinberg::int32 maxBytesPerRead, Steinberg::int32 readMisstatement)
{
    auto stream = Steinberg::owned (new Vst3MemoryStream (bytes, sizeableStream, maxBytesPerRead, readMisstatement));
    const auto result = component->setState (stream);

    // The component's reads moved the stream's position. Without the rewind the controller would
    // start reading where the component stopped.
    stream->rewind();
    controller->setComponentState (stream);
    return result;
}

void Vst3PluginInstance::stopProcessing()
{
    // Undoes startProcessing in reverse: processing ends before the component is deactivated. The
    // flags skip whatever was not started, so a second call does nothing.
    if (processing)
        expectOk (processor->setProcessing (false), "setProcessing (false)");

    if (active)
        expectOk (component->setActive (false), "setActive (false)");

    processing = active = false;
}

void Vst3PluginInstance::shutDown()
{
    stopProcessing();

    if (connected)
    {
        expectOk (controllerConnection->disconnect (componentConnection), "the controller's disconnect");
        expectOk (componentConnection->disconnect (controllerConnection), "the component's disconnect");
        connected = false;
    }

    if (controllerInitialised)
        expectOk (controller->terminate(), "the controller's terminate");

    if (componentInitialised)
        expectOk (component->terminate(), "the component's terminate");

    // With the flags cleared, a second shutDown, such as the destructor's after an explicit call,
    // makes no more calls into the plug-in.
    controllerInitialised = componentInitialised = ready = false;

    // The interfaces queried from the two objects are let go before the objects themselves. From
    // here on getComponent, getProcessor and getController have nothing to refer to and must not
    // be called.
    componentConnection = nullptr;
    controllerConnection = nullptr;
    processor = nullptr;
    controller = nullptr;
    component = nullptr;
}

bool Vst3PluginInstance::setUp (Steinberg::IPluginFactory& factory, const Steinberg::TUID componentCid)
{
    void* object = nullptr;

    if (factory.createInstance (componentCid, Vst::IComponent::iid, &object) != Steinberg::kResultOk
        || object == nullptr)
        return fail ("createInstance of the audio component");

    // createInstance hands over a reference, which owned adopts without adding another.
    component = Steinberg::owned (static_cast<Vst::IComponent*> (object));

    if (component->initialize (hostApplication.get()) != Steinberg::kResultOk)
        return fail ("component initialize");

    // Set only once initialize has succeeded, so that shutDown does not terminate a component that
    // was not initialised.
    componentInitialised = true;
    // The processor is another interface of the same component, not a second object. The query
    // gives null when the component does not offer it.
    processor = FUnknownPtr<Vst::IAudioProcessor> (component);

    if (processor == nullptr)
        return fail ("component without IAudioProcessor");

    if (component->getControllerClassId (controllerCid) != Steinberg::kResultOk)
        return fail ("getControllerClassId");

    // Cleared so that the null check below judges the controller's pointer and not the one left
    // from the component.
    object = nullptr;

    if (factory.createInstance (controllerCid, Vst::IEditController::iid, &object) != Steinberg::kResultOk
        || object == nullptr)
        return fail ("createInstance of the edit controller");

    controller = Steinberg::owned (static_cast<Vst::IEditController*> (object));

    if (controller->initialize (hostApplication.get()) != Steinberg::kResultOk)
        return fail ("controller initialize");

    controllerInitialised = true;

    if (controller->setComponentHandler (componentHandler) != Steinberg::kResultOk)
        return fail ("setComponentHandler");

    componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component);
    controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller);

    if (componentConnection == nullptr || controllerConnection == nullptr)
        return fail ("component or controller without IConnectionPoint");

    if (componentConnection->connect (controllerConnection) != Steinberg::kResultOk
        || controllerConnection->connect (componentConnection) != Steinberg::kResultOk)
        return fail ("connect");

    // Set only when both directions are connected, since shutDown disconnects both on the strength
    // of this one flag.
    connected = true;

    // A host hands the component's state to a new controller so that both agree. The
    // framework's controller takes the values over but answers kNotImplemented, which
    // hosts ignore, so only getState's answer counts here.
    auto state = Steinberg::owned (new Vst3MemoryStream());

    if (component->getState (state) != Steinberg::kResultOk)
        return fail ("initial getState");

    // getState left the position after the last byte written, so the controller would find nothing
    // to read without this.
    state->rewind();
    controller->setComponentState (state);
    return true;
}

// Returns false so that setUp can report and leave in one statement; the constructor stores that
// false in ready.
bool Vst3PluginInstance::fail (const char* step)
{
    failure = step;
    reportVst3HostFailure (std::string ("Setting up a plug-in instance failed at: ") + step);
    return false;
}
