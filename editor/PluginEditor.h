#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The plug-in's fixed 500 x 200 window: the "Audio passthrough" toggle, the sampling-rate,
    block-size and version lines, the link-state icon (orange while the desktop application is not
    connected, green while it is) and the word-mark.

    It polls the processor once a second and updates what changed; nothing notifies it. Everything
    here runs on the message thread. The processor outlives its editors.
*/
class TambrelloPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                            private juce::Timer,
                                            private juce::Button::Listener
{
public:
    explicit TambrelloPluginAudioProcessorEditor (TambrelloPluginAudioProcessor&);
    ~TambrelloPluginAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int editorWidth = 500;
    static constexpr int editorHeight = 200;
    static constexpr int pollIntervalMs = 1000;

    //==============================================================================
    // The children, for tests; owned by the editor.
    juce::ToggleButton& getPassthroughButton() noexcept { return *passthroughButton; }
    juce::ImageComponent& getStatusImage() noexcept { return *statusImage; }
    juce::Label& getBufferSizeLabel() noexcept { return *bufferSizeLabel; }
    juce::Label& getSamplingRateLabel() noexcept { return *samplingRateLabel; }
    juce::Label& getVersionLabel() noexcept { return *versionLabel; }

    /** Runs one status poll now, as the timer does once a second. Returns true if anything
        changed (and the editor was repainted).
    */
    bool pollProcessor();

private:
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;

    bool updateLinkState();
    bool updateBlockSize (int blockSize);
    bool updateSampleRate (int blockSize, bool becamePrepared);
    void followPassthroughParameter();

    //==============================================================================
    std::unique_ptr<juce::ToggleButton> passthroughButton;
    std::unique_ptr<juce::ImageComponent> statusImage;
    std::unique_ptr<juce::Label> bufferSizeLabel;
    std::unique_ptr<juce::Label> samplingRateLabel;
    std::unique_ptr<juce::Label> versionLabel;

    TambrelloPluginAudioProcessor& processorRef;

    bool lastConnected = false;
    int lastSampleRate = 0;
    int lastBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TambrelloPluginAudioProcessorEditor)
};
