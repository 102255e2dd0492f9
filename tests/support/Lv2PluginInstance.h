#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/** The URIDs a host hands its plug-ins: each URI its own number, the same on every call, on any thread. */
class Lv2UridMap
{
public:
    Lv2UridMap();

    LV2_URID map (const std::string& uri);
    LV2_URID_Map* getFeature() { return &feature; }

private:
    static LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri);

    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature {};
};

/** The plug-in's descriptor from the bundle's library, opened with dlopen as a host opens it; null
    with the reason in failure if it cannot be. The library stays loaded for the process's life.
*/
const LV2_Descriptor* loadLv2Descriptor (const std::string& bundlePath, std::string& failure);

/** How a host passes the buf-size:maxBlockLength option. */
enum class MaxBlockLengthForm
{
    int32,      // an atom:Int of 4 bytes, as most hosts (jalv, Ardour, Qtractor) pass it
    int64AsInt, // an atom:Int of 8 bytes, as Audacity 3.2.4 passes its size_t
    int64AsLong,
    floatValue,
    int16AsInt, // an atom:Int of 2 bytes: nothing to read it as
    missing
};

/**
    One instance of the plug-in, made and driven as an LV2 host does: instantiated with the urid:map,
    options and bounded-block-length features, every port connected to buffers of the maximum block
    length made beforehand, activated, run, and saved and restored through its state interface.
    Only the thread that made it may call it, but for run(), which a host calls on its audio thread.
*/
class Lv2PluginInstance
{
public:
    // The ports as the plug-in's dsp.ttl numbers them.
    enum Port : uint32_t
    {
        audioIn0,
        audioIn1,
        audioOut0,
        audioOut1,
        control,
        notify,
        latency,
        freeWheeling,
        enabled,
        numPorts
    };

    /** A property the plug-in stored: its value's type and bytes. */
    struct Property
    {
        LV2_URID type = 0;
        std::vector<char> value;
    };

    using Properties = std::map<LV2_URID, Property>;

    Lv2PluginInstance (const LV2_Descriptor&, const std::string& bundlePath, double sampleRate, int64_t maxBlockLength,
                       MaxBlockLengthForm form = MaxBlockLengthForm::int32);
    ~Lv2PluginInstance();

    Lv2PluginInstance (const Lv2PluginInstance&) = delete;
    Lv2PluginInstance& operator= (const Lv2PluginInstance&) = delete;

    /** Whether instantiate() gave an instance; it is then activated. */
    bool isReady() const { return handle != nullptr; }

    /** One run() of numSamples on the connected buffers, which make no call but the plug-in's. */
    void run (uint32_t numSamples);

    /** Copies the input into the ports' buffers, runs, and returns the output ports' samples. */
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input);

    /** The state interface's save: every property stored, by key. */
    Properties save();

    /** The state interface's restore from these properties. */
    LV2_State_Status restore (const Properties& properties);

    /** Restores a state string of these bytes (a terminating zero is not added) under the plug-in's
        state key, of the given type (atom:String unless given).
    */
    LV2_State_Status restoreStateString (const std::vector<char>& bytes, std::optional<LV2_URID> type = {});

    /** The state string the plug-in saves, without its terminating zero; empty if it stored none. */
    std::string saveStateString();

    LV2_URID map (const std::string& uri) { return uridMap.map (uri); }

    std::string getStateKey() const;
    std::string getProgramKey() const;

private:
    static LV2_State_Status storeProperty (LV2_State_Handle, uint32_t key, const void* value, size_t size,
                                           uint32_t type, uint32_t flags);
    static const void* retrieveProperty (LV2_State_Handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags);

    void resetAtomPorts();

    const LV2_Descriptor& descriptor;
    Lv2UridMap uridMap;
    int64_t blockLength64 = 0;
    int32_t blockLength32 = 0;
    int16_t blockLength16 = 0;
    float blockLengthFloat = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, optionsFeature {}, boundedBlockLengthFeature {};
    std::vector<const LV2_Feature*> features;

    std::vector<std::vector<float>> audio;
    std::vector<uint64_t> controlSequence, notifySequence; // 8-byte aligned, as atoms must be
    float latencyValue = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
    uint32_t maxSamples = 0;
    LV2_URID sequenceType = 0, chunkType = 0;

    LV2_Handle handle = nullptr;
    const LV2_State_Interface* state = nullptr;
};
