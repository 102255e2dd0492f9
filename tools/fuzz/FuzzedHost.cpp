/*
 * Brings one plug-in instance up inside the fuzzing program and hands it states and audio blocks
 * through its VST3 interfaces. The constructor runs the start-up chain once, from module entry
 * through factory, class search and instance to processing, and each step needs the one before it.
 * Afterwards restoring, saving, reading a parameter and processing all work on that same instance,
 * so what one call restores is what later calls meet. A failed start-up step ends the program,
 * while a refused component state or block is told to the caller.
 */
#include "FuzzedHost.h"

#include "support/Vst3HostFailures.h"
#include "support/Vst3MemoryStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace Vst = Steinberg::Vst;

// The framework's wrapper, compiled into this program, defines the module's entry points.
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
extern "C" bool ModuleEntry (void* sharedLibraryHandle);

// The message goes out first because nothing runs after abort, whose signal libFuzzer catches and
// reports with the input.
void reportVst3HostFailure (const std::string& what)
{
    std::fprintf (stderr, "FuzzedHost: %s\n", what.c_str());
    std::abort();
}

namespace
{
    void require (bool condition, const char* step)
    {
        if (! condition)
            reportVst3HostFailure (std::string ("bringing the plug-in up failed at ") + step);
    }

    /** The audio component's class, found in the factory as a host finds it. */
    void findComponentClass (Steinberg::IPluginFactory& factory, Steinberg::TUID cid)
    {
        // The first entry of the audio effect category wins; entries of other categories, or whose
        // info cannot be read, are passed over.
        for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};

            if (factory.getClassInfo (i, &info) == Steinberg::kResultOk
                && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (cid, info.cid, sizeof (Steinberg::TUID));
                return;
            }
        }

        // Reached only when no entry matched, so the constant false makes this abort and no caller
        // goes on with an unfilled cid.
        require (false, "finding the audio component's class");
    }
}

FuzzedHost::FuzzedHost()
{
    // A Linux host calls the module's entry first, with the module's handle: here, the program's.
    require (ModuleEntry (::dlopen (nullptr, RTLD_NOW)), "ModuleEntry");

    auto* factory = GetPluginFactory();
    require (factory != nullptr, "GetPluginFactory");

    Steinberg::TUID componentCid {};
    findComponentClass (*factory, componentCid);

    instance = std::make_unique<Vst3PluginInstance> (*factory, componentCid);
    require (instance->isReady(), "setting the instance up");
    require (instance->startProcessing (48000.0, 512), "starting to process");
}

Steinberg::tresult FuzzedHost::restoreComponent (const std::vector<char>& state, bool sizeable,
                                                 Steinberg::int32 maxBytesPerRead, Steinberg::int32 misstatement,
                                                 bool* streamToldAnImpossibleCount)
{
    // owned takes over the reference that new created, which keeps the stream alive until its
    // count has been read below.
    auto stream = Steinberg::owned (new Vst3MemoryStream (state, sizeable, maxBytesPerRead, misstatement));
    const auto result = instance->getComponent().setState (stream);

    if (streamToldAnImpossibleCount != nullptr)
        *streamToldAnImpossibleCount = stream->toldAnImpossibleCount();

    return result;
}

void FuzzedHost::restoreController (const std::vector<char>& state)
{
    auto stream = Steinberg::owned (new Vst3MemoryStream (state));
    instance->getController().setComponentState (stream);

    // setComponentState has already read from the stream; without going back, setState would begin
    // wherever that reading stopped.
    stream->rewind();
    instance->getController().setState (stream);
}

std::vector<char> FuzzedHost::save() { return instance->saveState(); }

double FuzzedHost::getParameter (Vst::ParamID id) const { return instance->getController().getParamNormalized (id); }

std::vector<std::vector<float>> FuzzedHost::process (const std::vector<std::vector<float>>& input)
{
    auto output = instance->process (input, numChannels);

    // An empty result stands for a failed call, so its buffers are not mistaken for audio.
    if (instance->getLastProcessResult() != Steinberg::kResultOk)
        return {};

    return output;
}
