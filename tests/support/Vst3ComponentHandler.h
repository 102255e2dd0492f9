#pragma once

#include "Vst3HostObject.h"

#include <mutex>
#include <vector>

/** The host side of a controller: records what the controller tells the host.

    The plug-in may call it from its own message thread as well as from the thread that drives
    the controller, so every record is taken under a lock.
*/
class Vst3ComponentHandler final : public Vst3HostObject<Steinberg::Vst::IComponentHandler>
{
public:
    struct Edit
    {
        Steinberg::Vst::ParamID id;
        Steinberg::Vst::ParamValue value;
    };

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }

    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        edits.push_back ({ id, value });
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        restartFlags.push_back (flags);
        return Steinberg::kResultOk;
    }

    std::vector<Edit> getEdits() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return edits;
    }

    std::vector<Steinberg::int32> getRestartFlags() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return restartFlags;
    }

private:
    mutable std::mutex mutex;
    std::vector<Edit> edits;
    std::vector<Steinberg::int32> restartFlags;
};
