/*
 * Plays the host's side of LV2 for a plug-in loaded from its bundle. The descriptor found in the
 * library goes to an instance, whose constructor builds the options and features, instantiates,
 * connects the ports and activates. Blocks then pass through buffers that stay connected
 * throughout, while state passes through a map from URID to bytes that the save and restore
 * callbacks fill and read. One URID map per instance serves both sides, so keys and types agree
 * between them.
 */
#include "Lv2PluginInstance.h"

#include <lv2/buf-size/buf-size.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace
{
    // The plug-in's URI and the keys it saves its state under (the URI, a ':', the key's name).
    constexpr const char* pluginUri = "https://tambrello.invalid/plugins/TambrelloPlugin";
    constexpr size_t sequenceCapacityBytes = 16384;
}

//==============================================================================
Lv2UridMap::Lv2UridMap()
{
    feature.handle = this;
    feature.map = mapUri;
}

LV2_URID Lv2UridMap::map (const std::string& uri)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The size is read before the insertion, so the first URI gets 1 and the second 2; 0, which
    // LV2 reserves for no URID, is not given out. For a known URI emplace returns the entry
    // already there.
    return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
}

LV2_URID Lv2UridMap::mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<Lv2UridMap*> (handle)->map (uri);
}

//==============================================================================
const LV2_Descriptor* loadLv2Descriptor (const std::string& bundlePath, std::string& failure)
{
    const auto libraryPath = bundlePath + "/libTambrelloPlugin.so";
    // RTLD_NOW makes an unresolved symbol fail here, with a reason to report, instead of at some
    // later call into the plug-in.
    auto* library = ::dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
    {
        failure = std::string ("dlopen failed: ") + ::dlerror();
        return nullptr;
    }

    using DescriptorFunction = const LV2_Descriptor* (*) (uint32_t);
    const auto entry = reinterpret_cast<DescriptorFunction> (::dlsym (library, "lv2_descriptor"));

    if (entry == nullptr)
    {
        failure = "the library exports no lv2_descriptor";
        return nullptr;
    }

    const auto* descriptor = entry (0);

    if (descriptor == nullptr || std::strcmp (descriptor->URI, pluginUri) != 0)
    {
        failure = "descriptor 0 is not the plug-in's";
        return nullptr;
    }

    return descriptor;
}

//==============================================================================
Lv2PluginInstance::Lv2PluginInstance (const LV2_Descriptor& descriptorToUse, const std::string& bundlePath,
                                      double sampleRate, int64_t maxBlockLength, MaxBlockLengthForm form)
    : descriptor (descriptorToUse), maxSamples ((uint32_t) std::max<int64_t> (maxBlockLength, 1))
{
    sequenceType = map (LV2_ATOM__Sequence);
    chunkType = map (LV2_ATOM__Chunk);

    // Options carry pointers, not values, so each form of the length lives in a member that
    // outlasts the constructor.
    blockLength64 = maxBlockLength;
    blockLength32 = (int32_t) maxBlockLength;
    blockLength16 = (int16_t) maxBlockLength;
    blockLengthFloat = (float) maxBlockLength;

    const auto key = map (LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map (LV2_ATOM__Int);

    switch (form)
    {
        case MaxBlockLengthForm::int32:
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, key, sizeof (int32_t), intType, &blockLength32 });
            break;
        case MaxBlockLengthForm::int64AsInt:
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, key, sizeof (int64_t), intType, &blockLength64 });
            break;
        case MaxBlockLengthForm::int64AsLong:
            options.push_back (
                { LV2_OPTIONS_INSTANCE, 0, key, sizeof (int64_t), map (LV2_ATOM__Long), &blockLength64 });
            break;
        case MaxBlockLengthForm::floatValue:
            options.push_back (
                { LV2_OPTIONS_INSTANCE, 0, key, sizeof (float), map (LV2_ATOM__Float), &blockLengthFloat });
            break;
        case MaxBlockLengthForm::int16AsInt:
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, key, sizeof (int16_t), intType, &blockLength16 });
            break;
        case MaxBlockLengthForm::missing: break;
    }

    // The zero key and null value end the array. This entry has to go in before data() is taken
    // below, since a later push_back could move the array.
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    mapFeature = { LV2_URID__map, uridMap.getFeature() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockLengthFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &optionsFeature, &boundedBlockLengthFeature, nullptr };

    // Channels 0 and 1 are the inputs, 2 and 3 the outputs. maxSamples is at least 1, so a maximum
    // of 0 or less still gets one-sample buffers.
    audio.assign (4, std::vector<float> (maxSamples));
    controlSequence.assign (sequenceCapacityBytes / sizeof (uint64_t), 0);
    notifySequence.assign (sequenceCapacityBytes / sizeof (uint64_t), 0);

    // LV2 wants the bundle path to end in a separator.
    handle = descriptor.instantiate (&descriptor, sampleRate, (bundlePath + "/").c_str(), features.data());

    if (handle == nullptr)
        return;

    // The order follows the Port enum, as the index is the port number. The vectors must not be
    // resized from here on, or the plug-in would hold dangling pointers.
    void* buffers[numPorts] = { audio[0].data(), audio[1].data(),        audio[2].data(),
                                audio[3].data(), controlSequence.data(), notifySequence.data(),
                                &latencyValue,   &freeWheelingValue,     &enabledValue };

    for (uint32_t port = 0; port < numPorts; ++port)
        descriptor.connect_port (handle, port, buffers[port]);

    if (descriptor.extension_data != nullptr)
        state = static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface));

    if (descriptor.activate != nullptr)
        descriptor.activate (handle);
}

Lv2PluginInstance::~Lv2PluginInstance()
{
    if (handle == nullptr)
        return;

    if (descriptor.deactivate != nullptr)
        descriptor.deactivate (handle);

    // The buffers, options and URID map are members, destroyed only after this body, so the
    // plug-in can still reach them here.
    descriptor.cleanup (handle);
}

void Lv2PluginInstance::resetAtomPorts()
{
    // An empty sequence in, and the whole buffer offered for the plug-in's output, before every run.
    auto* in = reinterpret_cast<LV2_Atom_Sequence*> (controlSequence.data());
    // An atom's size leaves out its own 8-byte header, so this counts the 8-byte sequence body and
    // no events.
    in->atom.size = sizeof (LV2_Atom_Sequence_Body);
    in->atom.type = sequenceType;
    in->body.unit = 0;
    in->body.pad = 0;

    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (notifySequence.data());
    // 16384 bytes less the 8-byte header offer 16376. The plug-in writes its own size and type
    // over these, so without the reset the next run would take the last output's size for the
    // capacity.
    out->atom.size = (uint32_t) (sequenceCapacityBytes - sizeof (LV2_Atom));
    out->atom.type = chunkType;
}

void Lv2PluginInstance::run (uint32_t numSamples)
{
    // Needs a ready instance and numSamples no larger than maxSamples, the length of the audio
    // buffers.
    resetAtomPorts();
    descriptor.run (handle, numSamples);
}

std::vector<std::vector<float>> Lv2PluginInstance::process (const std::vector<std::vector<float>>& input)
{
    // The first channel sets the length, and a second must be at least as long. With a maximum of
    // 512, an input of 1000 samples is cut to 512; an empty input still makes a run of 0 samples.
    const auto numSamples = input.empty() ? 0 : std::min<size_t> (input[0].size(), maxSamples);

    for (size_t channel = 0; channel < 2; ++channel)
    {
        // Clearing the whole buffer silences a channel the input lacks and removes what a longer
        // block left behind.
        std::fill (audio[channel].begin(), audio[channel].end(), 0.0f);

        if (channel < input.size())
            std::copy (input[channel].begin(), input[channel].begin() + (long) numSamples, audio[channel].begin());
    }

    run ((uint32_t) numSamples);

    return { std::vector<float> (audio[2].begin(), audio[2].begin() + (long) numSamples),
             std::vector<float> (audio[3].begin(), audio[3].begin() + (long) numSamples) };
}

//==============================================================================
LV2_State_Status Lv2PluginInstance::storeProperty (LV2_State_Handle target, uint32_t key, const void* value,
                                                   size_t size, uint32_t type, uint32_t)
{
    // The bytes are copied because the plug-in may free its value once this returns; a key stored
    // twice keeps the later value.
    const auto* bytes = static_cast<const char*> (value);
    (*static_cast<Properties*> (target))[key] = { type, std::vector<char> (bytes, bytes + size) };
    return LV2_STATE_SUCCESS;
}

const void* Lv2PluginInstance::retrieveProperty (LV2_State_Handle source, uint32_t key, size_t* size, uint32_t* type,
                                                 uint32_t* flags)
{
    const auto& properties = *static_cast<const Properties*> (source);
    const auto found = properties.find (key);

    if (found == properties.end())
        return nullptr;

    *size = found->second.value.size();
    *type = found->second.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    // Points into the caller's map, which therefore has to stay unchanged until restore() returns.
    return found->second.value.data();
}

Lv2PluginInstance::Properties Lv2PluginInstance::save()
{
    Properties properties;

    if (state != nullptr)
        state->save (handle, storeProperty, &properties, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());

    return properties;
}

LV2_State_Status Lv2PluginInstance::restore (const Properties& properties)
{
    if (state == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    return state->restore (handle, retrieveProperty, const_cast<Properties*> (&properties), 0, features.data());
}

LV2_State_Status Lv2PluginInstance::restoreStateString (const std::vector<char>& bytes, std::optional<LV2_URID> type)
{
    Properties properties;
    properties[map (getStateKey())] = { type.value_or (map (LV2_ATOM__String)), bytes };
    return restore (properties);
}

std::string Lv2PluginInstance::saveStateString()
{
    const auto properties = save();
    const auto found = properties.find (map (getStateKey()));

    if (found == properties.end())
        return {};

    const auto& value = found->second.value;
    // strnlen stops at the first zero or at the stored size, so a value without a zero is not read
    // past its end; the bytes a, b, c, 0, d give abc.
    return std::string (value.data(), strnlen (value.data(), value.size()));
}

std::string Lv2PluginInstance::getStateKey() const { return std::string (pluginUri) + ":StateString"; }

std::string Lv2PluginInstance::getProgramKey() const { return std::string (pluginUri) + ":Program"; }
