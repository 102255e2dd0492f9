#pragma once

// The VST3 interface headers that a host needs, and nothing of the SDK's helper classes: the
// conformance tests talk to the plug-in through these interfaces only, as a host does.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vstspeaker.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <string>

namespace Vst3Strings
{
    /** A zero-terminated UTF-16 string of the interfaces (String128 and the like). */
    inline std::u16string fromTChars (const Steinberg::char16* text, size_t capacity)
    {
        std::u16string result;

        for (size_t i = 0; i < capacity && text[i] != 0; ++i)
            result.push_back (static_cast<char16_t> (text[i]));

        return result;
    }

    template <size_t capacity>
    std::u16string fromTChars (const Steinberg::char16 (&text)[capacity])
    {
        return fromTChars (text, capacity);
    }

    /** A zero-terminated 8-bit string of the interfaces, bounded by its field's size. */
    template <size_t capacity>
    std::string fromChars (const Steinberg::char8 (&text)[capacity])
    {
        std::string result;

        for (size_t i = 0; i < capacity && text[i] != 0; ++i)
            result.push_back (text[i]);

        return result;
    }

    inline void copyToTChars (const std::u16string& source, Steinberg::char16* destination, size_t capacity)
    {
        size_t i = 0;

        for (; i + 1 < capacity && i < source.size(); ++i)
            destination[i] = static_cast<Steinberg::char16> (source[i]);

        destination[i] = 0;
    }
}
