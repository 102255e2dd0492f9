#pragma once

#include "BundleCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** One instance of a VST3 or LV2 plug-in loaded from its bundle, driven the way a DAW drives it.

    Everything but process() belongs on the message thread, as the formats want it: loading, bus
    layouts, parameters, state, prepare, release and destruction. process() belongs on the
    audio thread, and only between prepare() and release().
*/
class PluginRunner
{
public:
    PluginRunner();

    /** Releases the plug-in if it is still active, then deletes it. Message thread. */
    ~PluginRunner();

    //==============================================================================
    /** Loads the first plug-in in the bundle, a NAME.vst3 or a NAME.lv2 folder. Fails with one line
        if the bundle is missing, is neither, or its plug-in cannot be created.
    */
    juce::Result load (const juce::File& bundle, double sampleRate, int blockSize);

    /** Asks the plug-in for these channel counts on its main input and output buses
        (0 disables a bus). Tries the usual channel set for each count first, then plain discrete
        channels. Fails if the plug-in refuses every candidate. Call before prepare().
    */
    juce::Result setMainBusLayout (int numInputChannels, int numOutputChannels);

    /** The parameter with this name (case ignored), or nullptr. */
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    /** The plug-in's bypass parameter, as the format reports it, or else the one named "Bypass". */
    juce::AudioProcessorParameter* findBypassParameter() const;

    /** Sets a two-state parameter as a host would: the plug-in hears of it with the next block. */
    static void setSwitch (juce::AudioProcessorParameter& parameter, bool on);
    static bool isOn (const juce::AudioProcessorParameter& parameter);

    void restoreState (const juce::MemoryBlock& state);
    juce::MemoryBlock saveState();

    /** Sets the plug-in up for processing and activates it. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Deactivates the plug-in. Harmless when it is not active. */
    void release();

    //==============================================================================
    /** Processes one block in place. The buffer holds max (inputs, outputs) channels and at most
        the prepared block size. Audio thread.
    */
    void process (juce::AudioBuffer<float>& buffer);

    //==============================================================================
    juce::AudioPluginInstance& getInstance() const noexcept { return *instance; }
    juce::String describeMainBusLayout() const;

private:
    juce::Result findPluginType (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& types);

    BundleCheck bundleCheck;
    juce::VST3PluginFormat vst3Format;
#if JUCE_PLUGINHOST_LV2
    // Made only for an LV2 bundle: it loads every LV2 bundle of the usual folders when made.
    std::unique_ptr<juce::LV2PluginFormat> lv2Format;
#endif
    juce::AudioPluginFormat* format = &vst3Format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer midi;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRunner)
};
