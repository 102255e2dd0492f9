// Definitions of the interface IDs of the VST3 audio interfaces that the conformance tests use.
// The base interfaces' IDs come from the SDK's own pluginterfaces/base/coreiids.cpp; the audio
// interfaces' IDs are only declared in their headers, and a host defines the ones it needs.

#include "Vst3Interfaces.h"

namespace Steinberg
{
    namespace Vst
    {
        DEF_CLASS_IID (IComponent)
        DEF_CLASS_IID (IAudioProcessor)
        DEF_CLASS_IID (IEditController)
        DEF_CLASS_IID (IComponentHandler)
        DEF_CLASS_IID (IConnectionPoint)
        DEF_CLASS_IID (IHostApplication)
        DEF_CLASS_IID (IParameterChanges)
        DEF_CLASS_IID (IParamValueQueue)
        DEF_CLASS_IID (IUnitInfo)
        DEF_CLASS_IID (IMidiMapping)
        DEF_CLASS_IID (IMessage)
        DEF_CLASS_IID (IAttributeList)
    }
}
