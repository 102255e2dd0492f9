#pragma once

#include "AudioThread.h"
#include "EditorSnapshot.h"
#include "HostOptions.h"
#include "PluginRunner.h"
#include "StdinLineWaiter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <optional>

/** One run of the host, from loading the plug-in to unloading it, driven by the message loop.

    The message thread loads, configures, prepares, saves state, releases and unloads the
    plug-in; the audio thread only processes blocks. While the audio thread works, or the host
    waits for the go line or holds the plug-in active, the message loop keeps running, so the
    plug-in's own message-thread work (such as its connection callbacks) goes on as in a DAW.
*/
class HostSession : private juce::AsyncUpdater, private juce::Timer
{
public:
    /** onFinished receives the exit code, on the message thread, once the plug-in is unloaded. */
    HostSession (HostOptions options, std::function<void (int exitCode)> onFinished);

    /** Stops the threads and unloads the plug-in if the run was cut short. Message thread. */
    ~HostSession() override;

    /** Begins the run from the message loop. Message thread. */
    void start();

private:
    enum class Stage
    {
        notStarted,
        waitingForGo,
        processing,
        holding,
        waitingForSnapshot,
        finished
    };

    void handleAsyncUpdate() override;
    void timerCallback() override;

    juce::Result setUp();
    juce::Result readStateAndCheckOutputs();
    juce::Result prepareInput();
    juce::Result loadPlugin();
    juce::Result applyStateAndSwitches();
    juce::Result openEditorForSnapshot();
    void afterSnapshot (juce::Result result);
    void startProcessing();
    void afterProcessing();
    void complete();
    void finish (int exitCode);
    void fail (const juce::String& message);

    juce::String describeSwitches() const;

    const HostOptions options;
    std::function<void (int)> onFinished;
    Stage stage = Stage::notStarted;

    juce::MemoryBlock stateToLoad;
    juce::AudioBuffer<float> input, output;
    int numFedChannels = 0;
    std::vector<int> blockLengths;

    std::unique_ptr<PluginRunner> runner;
    std::unique_ptr<AudioThread> audioThread;
    std::unique_ptr<StdinLineWaiter> stdinWaiter;
    std::unique_ptr<EditorSnapshot> editorSnapshot;
    std::optional<juce::Result> snapshotResult; // set by the snapshot's callback, handled asynchronously

    // Set by the other threads before they trigger the async update; read on the message thread.
    std::atomic<bool> goArrived { false }, stdinEnded { false }, audioFinished { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostSession)
};
