/*
 * Provides a message and its attribute list for handing to a plug-in's connection point. The
 * message creates the list and holds a reference to it, and callers set and get integers through
 * the pointer that getAttributes returns. Both objects take their reference counting and interface
 * lookup from Vst3HostObject.
 */
#pragma once

#include "Vst3HostObject.h"

#include <cstring>
#include <map>
#include <string>

//==============================================================================
/** The attributes of a message: integers only, which is all the tests send. */
class Vst3AttributeList final : public Vst3HostObject<Steinberg::Vst::IAttributeList>
{
public:
    Steinberg::tresult PLUGIN_API setInt (AttrID id, Steinberg::int64 value) override
    {
        // The map's std::string key copies the id's text, so lookups match by content, not by
        // pointer, and the caller's id need not outlive the call. Setting an id again replaces its
        // value.
        integers[id] = value;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API getInt (AttrID id, Steinberg::int64& value) override
    {
        const auto found = integers.find (id);

        // For an unknown id, value is left as the caller had it, so the result code has to be
        // checked.
        if (found == integers.end())
            return Steinberg::kResultFalse;

        value = found->second;
        return Steinberg::kResultTrue;
    }

    // The other attribute types are refused in both directions, and the getters leave their output
    // arguments untouched.
    Steinberg::tresult PLUGIN_API setFloat (AttrID, double) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getFloat (AttrID, double&) override { return Steinberg::kResultFalse; }

    Steinberg::tresult PLUGIN_API setString (AttrID, const Steinberg::Vst::TChar*) override
    {
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API getString (AttrID, Steinberg::Vst::TChar*, Steinberg::uint32) override
    {
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API setBinary (AttrID, const void*, Steinberg::uint32) override
    {
        return Steinberg::kResultFalse;
    }

    Steinberg::tresult PLUGIN_API getBinary (AttrID, const void*&, Steinberg::uint32&) override
    {
        return Steinberg::kResultFalse;
    }

private:
    std::map<std::string, Steinberg::int64> integers;
};

//==============================================================================
/** A message as a host, or another plug-in through the host, hands it to a connection point's
    notify(). Without attributes when made so, as a careless sender's may be.
*/
class Vst3Message final : public Vst3HostObject<Steinberg::Vst::IMessage>
{
public:
    explicit Vst3Message (bool withAttributes = true)
    {
        // owned() adopts the reference the new list starts with; adding another would keep the
        // list from ever being deleted.
        if (withAttributes)
            attributes = Steinberg::owned (new Vst3AttributeList());
    }

    // The pointer is into messageId, so it is valid only until the id is next set or the message
    // is destroyed.
    Steinberg::FIDString PLUGIN_API getMessageID() override { return messageId.c_str(); }
    void PLUGIN_API setMessageID (Steinberg::FIDString id) override { messageId = id != nullptr ? id : ""; }
    // Returns a borrowed pointer without adding a reference, and null for a message made without
    // attributes.
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

private:
    std::string messageId;
    Steinberg::IPtr<Vst3AttributeList> attributes;
};
