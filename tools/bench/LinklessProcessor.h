#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/**
    A plug-in with the same buses, the same "passthrough" parameter and the same channel clearing
    as TambrelloPluginAudioProcessor, and no link: no threads, no sockets, nothing handed on. What
    a host pays for an instance that only clears channels, against which the plug-in's own cost
    with nobody to stream to is measured.

    Threads: processBlock on the driving (audio) thread; everything else on the message thread.
*/
class LinklessProcessor : public juce::AudioProcessor
{
public:
    LinklessProcessor();

    /** Clears the outputs without input and, with passthrough off, the inputs too. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    //==============================================================================
    const juce::String getName() const override { return "Linkless"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioParameterBool* passthrough = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinklessProcessor)
};
