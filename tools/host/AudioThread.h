#pragma once

#include "PluginRunner.h"

#include <atomic>
#include <functional>
#include <vector>

/** The host's audio thread: feeds the input signal to the plug-in block by block and collects
    its output, as a DAW's audio callback would.

    Everything it needs is allocated before it starts, so the loop itself allocates nothing.
    The owner must keep the runner and both buffers alive until the thread has finished, and
    must not touch the output buffer before then.
*/
class AudioThread : private juce::Thread
{
public:
    struct Settings
    {
        std::vector<int> blockLengths; // in order; their sum is what is read from the input
        int maximumBlockSize = 0;
        int numInputChannels = 0; // of the plug-in's buses
        int numOutputChannels = 0;
        double sampleRate = 48000.0;
        bool realtime = false; // sleep until each block's due time
    };

    /** onFinished is called on this thread after the last block (or after a stop). */
    AudioThread (PluginRunner& runner, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                 Settings settings, std::function<void()> onFinished);

    /** Stops the loop after the current block and waits for it. */
    ~AudioThread() override;

    void start();

    int getNumBlocksProcessed() const noexcept { return numBlocksProcessed.load(); }
    int getNumSamplesProcessed() const noexcept { return numSamplesProcessed.load(); }

private:
    void run() override;
    void waitUntil (double dueMilliseconds);

    PluginRunner& runner;
    const juce::AudioBuffer<float>& input;
    juce::AudioBuffer<float>& output;
    const Settings settings;
    std::function<void()> onFinished;

    juce::AudioBuffer<float> scratch;
    std::atomic<int> numBlocksProcessed { 0 }, numSamplesProcessed { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioThread)
};
