#pragma once

#include "Vst3HostObject.h"

#include <utility>
#include <vector>

/** The automation points of one parameter for one block, as a host hands them to process. */
class Vst3ParamValueQueue final : public Vst3HostObject<Steinberg::Vst::IParamValueQueue>
{
public:
    explicit Vst3ParamValueQueue (Steinberg::Vst::ParamID id) : parameterId (id) {}

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return (Steinberg::int32) points.size(); }

    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Steinberg::Vst::ParamValue& value) override;

    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override;

private:
    const Steinberg::Vst::ParamID parameterId;
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

//==============================================================================
/** The parameter changes of one block: one queue per parameter, in the order they were added. */
class Vst3ParameterChanges final : public Vst3HostObject<Steinberg::Vst::IParameterChanges>
{
public:
    /** Adds one point for a parameter: what a host sends when a switch is flipped. */
    void set (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, Steinberg::int32 sampleOffset = 0);

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

private:
    std::vector<Steinberg::IPtr<Vst3ParamValueQueue>> queues;
};
