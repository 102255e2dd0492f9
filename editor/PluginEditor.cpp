#include "editor/PluginEditor.h"

#include "editor/EditorImages.h"

namespace
{
    juce::String blockSizeText (int blockSize)
    {
        return juce::translate ("Block size ") + (blockSize != 0 ? juce::String (blockSize) + " samples" : "--");
    }

    juce::String sampleRateText (int sampleRate, int blockSize)
    {
        // A released processor keeps JUCE's last rate; the block size tells whether it is prepared.
        return juce::translate ("Sampling rate ") + (blockSize != 0 ? juce::String (sampleRate) + " Hz" : "--");
    }

    std::unique_ptr<juce::Label> makeLabel (const juce::String& componentName, const juce::String& text)
    {
        auto label = std::make_unique<juce::Label> (componentName, juce::String());
        label->setText (text, juce::dontSendNotification);
        return label;
    }
}

//==============================================================================
TambrelloPluginAudioProcessorEditor::TambrelloPluginAudioProcessorEditor (TambrelloPluginAudioProcessor& p)
    : juce::AudioProcessorEditor (&p), processorRef (p)
{
    passthroughButton = std::make_unique<juce::ToggleButton> (juce::translate ("Audio passthrough"));
    addAndMakeVisible (*passthroughButton);
    passthroughButton->setToggleState (processorRef.passthrough->get(), juce::dontSendNotification);
    // Registered only after the initial state is set, so construction never writes the parameter.
    passthroughButton->addListener (this);

    statusImage = std::make_unique<juce::ImageComponent>();
    statusImage->setImage (EditorImages::getPlugDisconnected());
    addAndMakeVisible (*statusImage);

    bufferSizeLabel = makeLabel ("buffer size", juce::translate ("Buffer Size --"));
    addAndMakeVisible (*bufferSizeLabel);

    samplingRateLabel = makeLabel ("sampling rate", juce::translate ("Sampling rate --"));
    addAndMakeVisible (*samplingRateLabel);

    versionLabel = makeLabel ("version", juce::translate ("Version ") + JucePlugin_VersionString);
    addAndMakeVisible (*versionLabel);

    // Applying equal minimum and maximum limits sizes the editor and tells the host it is fixed.
    setResizeLimits (editorWidth, editorHeight, editorWidth, editorHeight);
    repaint();

    startTimer (pollIntervalMs);
}

TambrelloPluginAudioProcessorEditor::~TambrelloPluginAudioProcessorEditor()
{
    versionLabel.reset();
    samplingRateLabel.reset();
    bufferSizeLabel.reset();
    statusImage.reset();
    passthroughButton.reset();
}

//==============================================================================
void TambrelloPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    const auto wordmark = EditorImages::getWordmark();

    if (! wordmark.isValid())
        return;

    // The right-hand third of the window, less a 5-pixel margin on the right and at the bottom.
    const auto width = getWidth();
    const auto height = getHeight();
    const auto left = 2 * width / 3;
    const juce::Rectangle<int> area (left, 0, juce::jmax (0, width - left - 5), juce::jmax (0, height - 5));

    g.drawImage (wordmark, area.toFloat(), juce::RectanglePlacement::yBottom, false);
}

void TambrelloPluginAudioProcessorEditor::resized()
{
    passthroughButton->setBoundsRelative (0.1f, 0.1f, 0.5f, 0.15f);
    samplingRateLabel->setBoundsRelative (0.1f, 0.25f, 0.5f, 0.15f);
    bufferSizeLabel->setBoundsRelative (0.1f, 0.4f, 0.5f, 0.15f);
    versionLabel->setBoundsRelative (0.1f, 0.55f, 0.5f, 0.15f);

    versionLabel->setFont (versionLabel->getFont().withHeight (bufferSizeLabel->getFont().getHeight() * 0.7f));

    statusImage->setBoundsRelative (0.8f, 0.12f, 0.2f, 0.2f);
}

//==============================================================================
void TambrelloPluginAudioProcessorEditor::timerCallback() { pollProcessor(); }

bool TambrelloPluginAudioProcessorEditor::pollProcessor()
{
    followPassthroughParameter();

    const int blockSize = processorRef.preparedBlockSize;
    const auto becamePrepared = blockSize != 0 && lastBlockSize == 0;

    // Each comparison reads its value afresh and stands on its own.
    auto changed = updateLinkState();
    changed = updateBlockSize (blockSize) || changed;
    changed = updateSampleRate (blockSize, becamePrepared) || changed;

    if (changed)
        repaint();

    return changed;
}

bool TambrelloPluginAudioProcessorEditor::updateLinkState()
{
    // Counted reference: the link cannot go while we ask it, whatever the processor does.
    const auto link = processorRef.getAppLink();
    const auto connected = link != nullptr && link->isConnected();

    if (connected == lastConnected)
        return false;

    lastConnected = connected;
    statusImage->setImage (connected ? EditorImages::getPlugConnected() : EditorImages::getPlugDisconnected());
    return true;
}

bool TambrelloPluginAudioProcessorEditor::updateBlockSize (int blockSize)
{
    if (blockSize == lastBlockSize)
        return false;

    lastBlockSize = blockSize;
    bufferSizeLabel->setText (blockSizeText (blockSize), juce::dontSendNotification);
    return true;
}

bool TambrelloPluginAudioProcessorEditor::updateSampleRate (int blockSize, bool becamePrepared)
{
    const auto rate = processorRef.getSampleRate();

    // A fractional rate never equals the whole-hertz value shown, so it is rebuilt on every poll.
    // A processor prepared again at the same rate must show it again too, not keep "--".
    if (rate == (double) lastSampleRate && ! becamePrepared)
        return false;

    lastSampleRate = (int) rate;
    samplingRateLabel->setText (sampleRateText (lastSampleRate, blockSize), juce::dontSendNotification);
    return true;
}

void TambrelloPluginAudioProcessorEditor::followPassthroughParameter()
{
    // Automation, the host's own controls or a restored project may have changed the parameter:
    // show its state without writing it back or telling the host.
    const auto on = processorRef.passthrough->get();

    if (passthroughButton->getToggleState() != on)
        passthroughButton->setToggleState (on, juce::dontSendNotification);
}

void TambrelloPluginAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button != passthroughButton.get())
        return;

    // The toggle has already flipped itself when this runs.
    const auto on = passthroughButton->getToggleState();

    if (on == processorRef.passthrough->get())
        return;

    processorRef.passthrough->setValueNotifyingHost (on ? 1.0f : 0.0f);
}
