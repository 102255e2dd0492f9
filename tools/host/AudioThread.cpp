#include "AudioThread.h"

namespace
{
    constexpr int stopTimeoutMilliseconds = 10000; // longer than any one block may take
}

AudioThread::AudioThread (PluginRunner& runnerToUse, const juce::AudioBuffer<float>& inputSignal,
                          juce::AudioBuffer<float>& outputSignal, Settings settingsToUse,
                          std::function<void()> onFinishedCallback)
    : juce::Thread ("host audio"),
      runner (runnerToUse),
      input (inputSignal),
      output (outputSignal),
      settings (std::move (settingsToUse)),
      onFinished (std::move (onFinishedCallback))
{
    // JUCE's convention: the block holds max (inputs, outputs) channels, inputs first. At least one
    // sample, so that every channel pointer is valid even for blocks of zero samples.
    scratch.setSize (juce::jmax (settings.numInputChannels, settings.numOutputChannels, 1),
                     juce::jmax (settings.maximumBlockSize, 1));
}

AudioThread::~AudioThread() { stopThread (stopTimeoutMilliseconds); }

void AudioThread::start()
{
    // Not a real-time scheduled thread: the unpaced loop would then hog a core of a shared machine,
    // and unprivileged users may not create one at all.
    startThread (juce::Thread::Priority::high);
}

void AudioThread::run()
{
    const auto numFedChannels = juce::jmin (settings.numInputChannels, input.getNumChannels());
    const auto numKeptChannels = juce::jmin (settings.numOutputChannels, output.getNumChannels());
    const auto startMilliseconds = juce::Time::getMillisecondCounterHiRes();
    auto position = 0;

    for (const auto length : settings.blockLengths)
    {
        if (threadShouldExit())
            break;

        if (settings.realtime)
            waitUntil (startMilliseconds + position * 1000.0 / settings.sampleRate);

        for (int channel = 0; channel < scratch.getNumChannels(); ++channel)
        {
            if (channel < numFedChannels)
                scratch.copyFrom (channel, 0, input, channel, position, length);
            else
                scratch.clear (channel, 0, length);
        }

        // A view of the scratch buffer that is exactly one block long, as a host passes it.
        juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), length);
        runner.process (block);

        for (int channel = 0; channel < numKeptChannels; ++channel)
            output.copyFrom (channel, position, block, channel, 0, length);

        position += length;
        numSamplesProcessed = position;
        ++numBlocksProcessed;
    }

    onFinished();
}

void AudioThread::waitUntil (double dueMilliseconds)
{
    for (;;)
    {
        const auto remaining = dueMilliseconds - juce::Time::getMillisecondCounterHiRes();

        if (remaining <= 0.0 || threadShouldExit())
            return;

        // wait() rather than sleep(), so that a stop request wakes the thread at once.
        wait (juce::jmax (1, (int) remaining));
    }
}
