#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"


//==============================================================================
TambrelloPluginAudioProcessor::TambrelloPluginAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    passthrough = new juce::AudioParameterBool ("passthrough", "Passthrough", true);
    addParameter (passthrough);
}

TambrelloPluginAudioProcessor::~TambrelloPluginAudioProcessor()
{
    // The link must be gone (its engine no longer serving it) before the parameter list goes.
    replaceAppLink (nullptr);
}

//==============================================================================
const juce::String TambrelloPluginAudioProcessor::getName() const { return JucePlugin_Name; }

void TambrelloPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto wholeHertz = (int) sampleRate;
    preparedSampleRate = wholeHertz;
    preparedBlockSize = maximumExpectedSamplesPerBlock;

    // The new link is built (with the storage for its block copies, and starts connecting) before
    // the old one is torn down, so the desktop application may see the new connection arrive
    // before the old one closes.
    replaceAppLink (new AppLink (wholeHertz, maximumExpectedSamplesPerBlock));
}

void TambrelloPluginAudioProcessor::releaseResources()
{
    replaceAppLink (nullptr);
    preparedSampleRate = 0;
    preparedBlockSize = 0;
}

AppLink::Ptr TambrelloPluginAudioProcessor::getAppLink() const
{
    const juce::SpinLock::ScopedLockType sl (appLinkLock);
    return appLink;
}

void TambrelloPluginAudioProcessor::replaceAppLink (AppLink::Ptr newLink)
{
    {
        const juce::SpinLock::ScopedLockType sl (appLinkLock);
        std::swap (appLink, newLink);
    }

    // newLink now holds the old link; dropping it here closes its connection (and, for the
    // process's last link, stops the engine's threads).
    newLink = nullptr;
}

void TambrelloPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputChannels = getTotalNumInputChannels();
    const auto numOutputChannels = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    // The copy is taken before anything is cleared, so it holds the input as it arrived.
    streamCopyOfInput (buffer, numInputChannels);

    for (auto channel = numInputChannels; channel < numOutputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    if (! passthrough->get())
        for (auto channel = 0; channel < numInputChannels; ++channel)
            buffer.clear (channel, 0, numSamples);
}

void TambrelloPluginAudioProcessor::streamCopyOfInput (const juce::AudioBuffer<float>& buffer, int numInputChannels)
{
    // The link copies the block into storage it allocated when it was built: nothing here
    // allocates, frees or throws. Without a link there is nothing to copy into, and nothing to send.
    if (appLink != nullptr)
        appLink->push (buffer, numInputChannels);
}

//==============================================================================
double TambrelloPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TambrelloPluginAudioProcessor::acceptsMidi() const { return false; }
bool TambrelloPluginAudioProcessor::producesMidi() const { return false; }
bool TambrelloPluginAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TambrelloPluginAudioProcessor::createEditor()
{
    return new TambrelloPluginAudioProcessorEditor (*this);
}

bool TambrelloPluginAudioProcessor::hasEditor() const { return true; }

//==============================================================================
int TambrelloPluginAudioProcessor::getNumPrograms() { return 1; }
int TambrelloPluginAudioProcessor::getCurrentProgram() { return 0; }
void TambrelloPluginAudioProcessor::setCurrentProgram (int) {}
const juce::String TambrelloPluginAudioProcessor::getProgramName (int) { return "Basic"; }
void TambrelloPluginAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void TambrelloPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, true);
    stream.writeBool (passthrough->get());
}

void TambrelloPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // An empty or missing block reads as "off"; bytes after the first are ignored.
    const auto on =
        data != nullptr && sizeInBytes > 0 && juce::MemoryInputStream (data, (size_t) sizeInBytes, false).readBool();

    // Assigning to the parameter writes (and notifies the host) only when the value changes.
    *passthrough = on;
}

bool TambrelloPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TambrelloPluginAudioProcessor(); }
