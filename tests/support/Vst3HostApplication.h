#pragma once

#include "Vst3HostObject.h"

/** The host's application context handed to a component's and a controller's initialize. */
class Vst3HostApplication final : public Vst3HostObject<Steinberg::Vst::IHostApplication>
{
public:
    static constexpr const char16_t* hostName = u"Tambrello conformance host";

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override
    {
        Vst3Strings::copyToTChars (hostName, name, 128);
        return Steinberg::kResultOk;
    }

    // Messages between component and controller are not needed: the two are connected directly.
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kResultFalse;
    }
};
