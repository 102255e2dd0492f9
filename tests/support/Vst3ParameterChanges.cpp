/*
 * Collects the parameter changes of a block in the form a VST3 processor reads them. set looks up
 * or creates the queue of a parameter through addParameterData and appends one point to it; the
 * reader then walks queues and points by index. Points stay in the order they were added, not
 * sorted by sample offset, so a caller adds them in the order the processor should see.
 */
#include "Vst3ParameterChanges.h"

Steinberg::tresult PLUGIN_API Vst3ParamValueQueue::getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                             Steinberg::Vst::ParamValue& value)
{
    // An index out of range leaves sampleOffset and value as the caller had them.
    if (index < 0 || index >= (Steinberg::int32) points.size())
        return Steinberg::kResultFalse;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API Vst3ParamValueQueue::addPoint (Steinberg::int32 sampleOffset,
                                                             Steinberg::Vst::ParamValue value, Steinberg::int32& index)
{
    // Taken before the append, so the first point gets index 0 and the second 1.
    index = (Steinberg::int32) points.size();
    points.emplace_back (sampleOffset, value);
    return Steinberg::kResultTrue;
}

//==============================================================================
void Vst3ParameterChanges::set (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                                Steinberg::int32 sampleOffset)
{
    Steinberg::int32 queueIndex = 0;
    Steinberg::int32 pointIndex = 0;

    if (auto* queue = addParameterData (id, queueIndex))
        queue->addPoint (sampleOffset, value, pointIndex);
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API Vst3ParameterChanges::getParameterData (Steinberg::int32 index)
{
    if (index < 0 || index >= (Steinberg::int32) queues.size())
        return nullptr;

    return queues[(size_t) index].get();
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API Vst3ParameterChanges::addParameterData (const Steinberg::Vst::ParamID& id,
                                                                                     Steinberg::int32& index)
{
    // A known id gets its existing queue back, so a second set for it adds a point, not a queue.
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->getParameterId() == id)
        {
            index = (Steinberg::int32) i;
            return queues[i].get();
        }
    }

    index = (Steinberg::int32) queues.size();
    // owned adopts the new object's reference without adding one. The list keeps ownership; the
    // raw pointer returned is only borrowed.
    queues.push_back (Steinberg::owned (new Vst3ParamValueQueue (id)));
    return queues.back().get();
}
