#pragma once

#include "Vst3Interfaces.h"

#include <atomic>

/** Reference counting and interface lookup for the objects that the test host hands to a plug-in.

    Derive from it with the interfaces the object implements, first interface first. The object
    is created with one reference, owned by whoever calls `owned (new X)`, and deletes itself when
    the plug-in and the host have both released it. queryInterface answers FUnknown and each of
    the listed interfaces; a derived class can refuse one by overriding `offersInterface`.
*/
// The interfaces have no virtual destructors by design: objects are only ever destroyed by their
// own release(), never deleted through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

template <typename FirstInterface, typename... OtherInterfaces>
class Vst3HostObject : public FirstInterface, public OtherInterfaces...
{
public:
    Vst3HostObject() = default;
    virtual ~Vst3HostObject() = default;

    Vst3HostObject (const Vst3HostObject&) = delete;
    Vst3HostObject& operator= (const Vst3HostObject&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID targetIid, void** obj) override
    {
        if (obj == nullptr)
            return Steinberg::kInvalidArgument;

        *obj = nullptr;

        if (Steinberg::FUnknownPrivate::iidEqual (targetIid, Steinberg::FUnknown::iid.toTUID()))
            *obj = static_cast<Steinberg::FUnknown*> (static_cast<FirstInterface*> (this));
        else
            findInterface<FirstInterface, OtherInterfaces...> (targetIid, obj);

        if (*obj == nullptr)
            return Steinberg::kNoInterface;

        addRef();
        return Steinberg::kResultOk;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++referenceCount; }

    Steinberg::uint32 PLUGIN_API release() override
    {
        const auto remaining = --referenceCount;

        if (remaining == 0)
            delete this;

        return remaining;
    }

protected:
    /** Lets a derived class hide one of its interfaces from queryInterface. */
    virtual bool offersInterface (const Steinberg::TUID) const { return true; }

private:
    template <typename Interface, typename... Rest>
    void findInterface (const Steinberg::TUID targetIid, void** obj)
    {
        if (Steinberg::FUnknownPrivate::iidEqual (targetIid, Interface::iid.toTUID()) && offersInterface (targetIid))
        {
            *obj = static_cast<Interface*> (this);
            return;
        }

        if constexpr (sizeof...(Rest) > 0)
            findInterface<Rest...> (targetIid, obj);
    }

    std::atomic<Steinberg::uint32> referenceCount { 1 };
};

#pragma GCC diagnostic pop
