/*
 * Wraps one plug-in instance and the host calls made on it. load() finds the plug-in type in the
 * bundle and creates the instance, which most other methods use without a null check, so it must
 * succeed first. The main bus layout is set next, then prepare() activates the plug-in, process()
 * runs one block at a time in place, and release() deactivates it. The prepared flag ties these
 * together: a layout change asserts that it is false, processing that it is true.
 */
#include "PluginRunner.h"

#if JUCE_PLUGINHOST_LV2
#include "Lv2BundleCheck.h"
#endif

namespace
{
    /** The channel sets a host might offer for a channel count, most usual first. */
    juce::Array<juce::AudioChannelSet> candidateChannelSets (int numChannels)
    {
        // A disabled set turns the bus off, and is the one candidate for 0 channels.
        if (numChannels == 0)
            return { juce::AudioChannelSet::disabled() };

        // For 2 channels this gives stereo, then two discrete channels, as the named set repeats
        // the first. Where no named set exists JUCE returns a disabled one, removed below so that
        // a request for channels never ends in a bus switched off.
        juce::Array<juce::AudioChannelSet> sets;
        sets.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
        sets.addIfNotAlreadyThere (juce::AudioChannelSet::namedChannelSet (numChannels));
        sets.addIfNotAlreadyThere (juce::AudioChannelSet::discreteChannels (numChannels));
        sets.removeAllInstancesOf (juce::AudioChannelSet::disabled());
        return sets;
    }

    juce::String describeChannelSet (const juce::AudioChannelSet& set)
    {
        return set.isDisabled() ? juce::String ("disabled") : set.getDescription();
    }
}

//==============================================================================
PluginRunner::PluginRunner() = default;

PluginRunner::~PluginRunner()
{
    JUCE_ASSERT_MESSAGE_THREAD

    release();
    // Done by hand so the instance goes before the plug-in formats, whatever the order of the
    // members.
    instance.reset();
}

juce::Result PluginRunner::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::OwnedArray<juce::PluginDescription> types;

    if (const auto found = findPluginType (bundle, types); found.failed())
        return found;

    // A search that finds nothing can still return ok, so the empty list is tested apart.
    if (types.isEmpty())
        return juce::Result::fail ("the bundle holds no plug-in this host can load: " + bundle.getFullPathName());

    juce::String error;
    instance = format->createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);

    if (instance == nullptr)
        return juce::Result::fail ("cannot create the plug-in " + types.getFirst()->name.quoted()
                                   + (error.isNotEmpty() ? ": " + error : juce::String()));

    // A DAW processes 32-bit float unless the user asks otherwise.
    instance->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    // Room made ahead, so that small MIDI output from the plug-in needs no allocation here during
    // process().
    midi.ensureSize (256);
    return juce::Result::ok();
}

juce::Result PluginRunner::findPluginType (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& types)
{
#if JUCE_PLUGINHOST_LV2
    if (Lv2BundleCheck::isLv2Bundle (bundle))
    {
        juce::String uri;

        if (const auto checked = Lv2BundleCheck::check (bundle, uri); checked.failed())
            return checked;

        // JUCE's LV2 hosting knows plug-ins by URI, from the bundles of the folders it searched.
        lv2Format = std::make_unique<juce::LV2PluginFormat>();
        // The parent folder is searched, not recursively, as the bundle itself is what must be
        // found in it; the type is then asked for by URI, not by path.
        lv2Format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
        lv2Format->findAllTypesForFile (types, uri);
        format = lv2Format.get();
        return juce::Result::ok();
    }
#endif

    if (const auto checked = bundleCheck.check (bundle); checked.failed())
        return checked;

#if JUCE_WINDOWS
    // JUCE 7.0.5 finds the module inside a bundle folder on Linux only; on Windows it is given the DLL.
    vst3Format.findAllTypesForFile (types, BundleCheck::getModuleFile (bundle).getFullPathName());
#else
    vst3Format.findAllTypesForFile (types, bundle.getFullPathName());
#endif

    return juce::Result::ok();
}

juce::Result PluginRunner::setMainBusLayout (int numInputChannels, int numOutputChannels)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (! prepared);

    const auto wanted = juce::String (numInputChannels) + ":" + juce::String (numOutputChannels);
    // Starting from the plug-in's current layout and replacing bus 0 alone leaves any further
    // buses as they are.
    auto layout = instance->getBusesLayout();

    // A side asked for with 0 channels may lack its bus.
    if ((numInputChannels > 0 && layout.inputBuses.isEmpty())
        || (numOutputChannels > 0 && layout.outputBuses.isEmpty()))
        return juce::Result::fail ("layout " + wanted + " refused: the plug-in lacks a main bus for it");

    // The first pair accepted wins. For 2:2 up to four are tried: stereo to stereo, stereo to
    // discrete, discrete to stereo, discrete to discrete.
    for (const auto& inputSet : candidateChannelSets (numInputChannels))
    {
        for (const auto& outputSet : candidateChannelSets (numOutputChannels))
        {
            if (! layout.inputBuses.isEmpty())
                layout.inputBuses.getReference (0) = inputSet;

            if (! layout.outputBuses.isEmpty())
                layout.outputBuses.getReference (0) = outputSet;

            if (instance->setBusesLayout (layout))
                return juce::Result::ok();
        }
    }

    return juce::Result::fail ("layout " + wanted + " refused by the plug-in");
}

juce::String PluginRunner::describeMainBusLayout() const
{
    const auto layout = instance->getBusesLayout();
    const auto input = layout.inputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.inputBuses.getFirst();
    const auto output =
        layout.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layout.outputBuses.getFirst();

    return juce::String (input.size()) + ":" + juce::String (output.size()) + " (input " + describeChannelSet (input)
           + ", output " + describeChannelSet (output) + ")";
}

//==============================================================================
juce::AudioProcessorParameter* PluginRunner::findParameter (const juce::String& name) const
{
    for (auto* parameter : instance->getParameters())
        if (parameter->getName (1024).equalsIgnoreCase (name))
            return parameter;

    return nullptr;
}

juce::AudioProcessorParameter* PluginRunner::findBypassParameter() const
{
    // The bypass the plug-in itself reports comes first; the name is only a fallback.
    if (auto* bypass = instance->getBypassParameter())
        return bypass;

    return findParameter ("Bypass");
}

void PluginRunner::setSwitch (juce::AudioProcessorParameter& parameter, bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD

    parameter.beginChangeGesture();
    // Values are normalised to 0..1, so the two ends mean off and on; isOn() splits the range at
    // 0.5.
    parameter.setValueNotifyingHost (on ? 1.0f : 0.0f);
    parameter.endChangeGesture();
}

bool PluginRunner::isOn (const juce::AudioProcessorParameter& parameter) { return parameter.getValue() >= 0.5f; }

//==============================================================================
void PluginRunner::restoreState (const juce::MemoryBlock& state)
{
    JUCE_ASSERT_MESSAGE_THREAD
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock PluginRunner::saveState()
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void PluginRunner::prepare (double sampleRate, int maximumBlockSize)
{
    JUCE_ASSERT_MESSAGE_THREAD

    instance->prepareToPlay (sampleRate, maximumBlockSize);
    prepared = true;
}

void PluginRunner::release()
{
    // The flag makes a second call, such as the destructor's after an explicit release, do
    // nothing.
    JUCE_ASSERT_MESSAGE_THREAD

    if (instance != nullptr && prepared)
        instance->releaseResources();

    prepared = false;
}

//==============================================================================
void PluginRunner::process (juce::AudioBuffer<float>& buffer)
{
    jassert (prepared);

    // The plug-in may leave MIDI output in this buffer, which the next block would otherwise take
    // as input.
    midi.clear();
    instance->processBlock (buffer, midi);
}
