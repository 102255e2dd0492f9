#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "link/AppLink.h"

#include <atomic>

//==============================================================================
/**
    The audio processor that the host drives for each instance of the plug-in.

    Every block's input is copied and handed to the current AppLink, which streams it to the
    Tambrello desktop application; the output channels without input are silenced, and with
    "Passthrough" off the input channels too.

    Threads: processBlock runs on the host's audio thread. Everything else (construction,
    prepareToPlay, releaseResources, the state calls, createEditor, destruction) runs on the host's
    user-interface thread. Inside a Linux host JUCE's message thread, where the editor runs, is not
    always that thread (see appLinkLock). The host never runs
    prepareToPlay, releaseResources or the destructor while processBlock runs, which is what lets
    processBlock use appLink without a lock or a reference of its own.
*/
class TambrelloPluginAudioProcessor : public juce::AudioProcessor
{
public:
    TambrelloPluginAudioProcessor();
    ~TambrelloPluginAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    /** Records the rate (truncated to whole hertz) and block size, and replaces the app link with a
        new one for that rate and block size (which allocates the storage its block copies use);
        the new link starts connecting before the old one is torn down.
    */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;

    /** Drops the app link (closing its connection) and zeroes the prepared rate and block size. */
    void releaseResources() override;

    /** Copies the input to the link first, then clears the outputs without input and, with
        passthrough off, the inputs too. Never throws, never waits on the network, and allocates
        nothing: the copy goes into storage the link allocated in prepareToPlay.
    */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    //==============================================================================
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** Appends one byte to destData: 0x01 with passthrough on, 0x00 with it off. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Reads the first byte (missing means off, any non-zero byte means on) and sets the
        parameter, notifying the host, only when that changes it.
    */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Accepts any input with a mono or stereo main output. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** A counted reference to the current link (or null), safe to take on any thread but the audio
        thread; the editor polls the link through it.
    */
    AppLink::Ptr getAppLink() const;

    /** The current link, null before the first prepareToPlay and after releaseResources. Replaced
        only by prepareToPlay, releaseResources and the destructor, which the host never runs while
        processBlock runs; processBlock uses it without a lock or a reference of its own.
    */
    juce::ReferenceCountedObjectPtr<AppLink> appLink;

    /** The "passthrough" parameter; owned by the processor's parameter list, never null. */
    juce::AudioParameterBool* passthrough = nullptr;

    /** Whole-hertz rate of the last prepareToPlay, 0 while released: what the link was built for.
        Atomic like preparedBlockSize: read on other threads than the one that prepares. (The editor
        shows the rate the framework keeps, getSampleRate().)
    */
    std::atomic<int> preparedSampleRate { 0 };

    /** Maximum block size of the last prepareToPlay, 0 while released. Atomic for the same reason:
        the editor reads it on the message thread while the host prepares and releases on its own.
    */
    std::atomic<int> preparedBlockSize { 0 };

private:
    /** Hands a copy of the block's input channels to the link, when there is one. */
    void streamCopyOfInput (const juce::AudioBuffer<float>& buffer, int numInputChannels);

    /** Puts a new link (or none) in place and destroys the old one outside the lock. */
    void replaceAppLink (AppLink::Ptr newLink);

    // Guards replacing appLink against getAppLink(). Inside a Linux VST3 host, the host's thread
    // (prepare, release) and JUCE's message thread (the editor) are not always the same thread.
    // processBlock never takes it.
    mutable juce::SpinLock appLinkLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TambrelloPluginAudioProcessor)
};
