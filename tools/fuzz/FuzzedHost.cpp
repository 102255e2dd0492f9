#include "FuzzedHost.h"

#include "support/Vst3MemoryStream.h"
#include "support/Vst3ProcessBlock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace Vst = Steinberg::Vst;

using Steinberg::FUnknownPtr;
using Steinberg::tresult;

// The framework's wrapper, compiled into this program, defines the module's entry points.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
extern "C" bool ModuleEntry (void* sharedLibraryHandle);

namespace
{
    [[noreturn]] void giveUp (const char* step)
    {
        std::fprintf (stderr, "FuzzedHost: bringing the plug-in up failed at %s\n", step);
        std::abort();
    }

    void require (bool condition, const char* step)
    {
        if (! condition)
            giveUp (step);
    }

    /** The audio component's class, found in the factory as a host finds it. */
    void findComponentClass (Steinberg::IPluginFactory& factory, Steinberg::TUID cid)
    {
        for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};

            if (factory.getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (cid, info.cid, sizeof (Steinberg::TUID));
                return;
            }
        }

        giveUp ("finding the audio component's class");
    }
}

FuzzedHost::FuzzedHost()
    : hostApplication (Steinberg::owned (new Vst3HostApplication())),
      componentHandler (Steinberg::owned (new Vst3ComponentHandler()))
{
    bringUp();
}

void FuzzedHost::bringUp()
{
    // A Linux host calls the module's entry first, with the module's handle: here, the program's.
    require (ModuleEntry (::dlopen (nullptr, RTLD_NOW)), "ModuleEntry");

    auto* factory = GetPluginFactory();
    require (factory != nullptr, "GetPluginFactory");

    Steinberg::TUID componentCid {};
    findComponentClass (*factory, componentCid);

    void* object = nullptr;
    require (factory->createInstance (componentCid, Vst::IComponent::iid, &object) == Steinberg::kResultOk && object != nullptr,
             "createInstance of the audio component");
    component = Steinberg::owned (static_cast<Vst::IComponent*> (object));
    require (component->initialize (hostApplication.get()) == Steinberg::kResultOk, "component initialize");

    processor = FUnknownPtr<Vst::IAudioProcessor> (component);
    require (processor != nullptr, "IAudioProcessor");

    Steinberg::TUID controllerCid {};
    require (component->getControllerClassId (controllerCid) == Steinberg::kResultOk, "getControllerClassId");

    object = nullptr;
    require (factory->createInstance (controllerCid, Vst::IEditController::iid, &object) == Steinberg::kResultOk && object != nullptr,
             "createInstance of the edit controller");
    controller = Steinberg::owned (static_cast<Vst::IEditController*> (object));
    require (controller->initialize (hostApplication.get()) == Steinberg::kResultOk, "controller initialize");
    require (controller->setComponentHandler (componentHandler) == Steinberg::kResultOk, "setComponentHandler");

    componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component);
    controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller);
    require (componentConnection != nullptr && controllerConnection != nullptr, "IConnectionPoint");
    require (componentConnection->connect (controllerConnection) == Steinberg::kResultOk
                 && controllerConnection->connect (componentConnection) == Steinberg::kResultOk,
             "connect");

    restoreController (save());

    for (const auto direction : { Vst::kInput, Vst::kOutput })
        require (component->activateBus (Vst::kAudio, direction, 0, true) == Steinberg::kResultTrue, "activateBus");

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
    require (processor->setupProcessing (setup) == Steinberg::kResultOk, "setupProcessing");
    require (component->setActive (true) == Steinberg::kResultOk, "setActive");
    require (processor->setProcessing (true) == Steinberg::kResultOk, "setProcessing");
}

tresult FuzzedHost::restoreComponent (const std::vector<char>& state, bool sizeable, Steinberg::int32 maxBytesPerRead,
                                      Steinberg::int32 misstatement, bool* streamToldAnImpossibleCount)
{
    auto stream = Steinberg::owned (new Vst3MemoryStream (state, sizeable, maxBytesPerRead, misstatement));
    const auto result = component->setState (stream);

    if (streamToldAnImpossibleCount != nullptr)
        *streamToldAnImpossibleCount = stream->toldAnImpossibleCount();

    return result;
}

void FuzzedHost::restoreController (const std::vector<char>& state)
{
    auto stream = Steinberg::owned (new Vst3MemoryStream (state));
    controller->setComponentState (stream);

    stream->rewind();
    controller->setState (stream);
}

std::vector<char> FuzzedHost::save()
{
    auto stream = Steinberg::owned (new Vst3MemoryStream());

    if (component->getState (stream) != Steinberg::kResultOk)
        return {};

    return stream->getData();
}

double FuzzedHost::getParameter (Vst::ParamID id) const
{
    return controller->getParamNormalized (id);
}

std::vector<std::vector<float>> FuzzedHost::process (const std::vector<std::vector<float>>& input)
{
    std::vector<std::vector<float>> output;

    if (processOneBlock (*processor, input, numChannels, 7.0f, output) != Steinberg::kResultOk)
        return {};

    return output;
}
