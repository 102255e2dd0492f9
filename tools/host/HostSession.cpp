/*
 * Runs the plug-in once as a chain of stages on the message thread, moved on by async updates and
 * one timer. start() only posts an update; its handler calls setUp(), may wait for a go line, then
 * hands the blocks to an audio thread. Callbacks from the waiter, the audio thread and the editor
 * snapshot just set a flag or store a result and trigger another update, so stage changes and
 * teardown stay on the message thread. afterProcessing() and complete() then hold, save and
 * report, and a run ends in finish(), which passes on exit code 0 or 1.
 */
#include "HostSession.h"

#include "BlockSchedule.h"
#include "Console.h"
#include "RunReport.h"
#include "SignalSource.h"
#include "WavFiles.h"

namespace
{
    // Enough for 30 minutes of stereo at 192 kHz; more is a typing mistake, not a test.
    constexpr juce::int64 largestSignalSamples = (juce::int64) 1 << 29;

    juce::String onOff (bool on) { return on ? "on" : "off"; }

    juce::String joinNumbers (const std::vector<int>& numbers)
    {
        juce::StringArray texts;

        for (const auto number : numbers)
            texts.add (juce::String (number));

        return texts.joinIntoString (",");
    }
}

//==============================================================================
HostSession::HostSession (HostOptions optionsToUse, std::function<void (int)> onFinishedCallback)
    : options (std::move (optionsToUse)), onFinished (std::move (onFinishedCallback))
{}

HostSession::~HostSession()
{
    JUCE_ASSERT_MESSAGE_THREAD

    cancelPendingUpdate();
    stopTimer();

    // Threads first: the audio thread uses the runner, and neither may call back into a half-gone session.
    // The editor goes before the plug-in it belongs to.
    stdinWaiter.reset();
    audioThread.reset();
    editorSnapshot.reset();
    runner.reset();
}

void HostSession::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    triggerAsyncUpdate();
}

//==============================================================================
void HostSession::handleAsyncUpdate()
{
    // A snapshot can end in nearly any stage, so its result is dealt with before the stage is
    // looked at. If that ends the run, the switch below finds Stage::finished and does nothing.
    if (snapshotResult.has_value())
    {
        const auto result = *snapshotResult;
        snapshotResult.reset();
        afterSnapshot (result);
    }

    // Several triggers may be merged into one callback, so the handler relies on the stored flags
    // and the stage, not on how many times it is called.
    switch (stage)
    {
        case Stage::notStarted:
        {
            if (const auto result = setUp(); result.failed())
                return fail (result.getErrorMessage());

            if (options.waitForGo)
            {
                // Set before the waiter starts, so that an update it triggers at once lands in the
                // right case.
                stage = Stage::waitingForGo;
                stdinWaiter = std::make_unique<StdinLineWaiter> ([this] (bool lineArrived) {
                    (lineArrived ? goArrived : stdinEnded) = true;
                    triggerAsyncUpdate();
                });

                // Tests start their receiver after this line, so it must only appear once the plug-in is active.
                Console::printLine ("ready");
                stdinWaiter->start();
                return;
            }

            return startProcessing();
        }

        case Stage::waitingForGo:
            if (goArrived)
                return startProcessing();

            if (stdinEnded)
                return fail ("standard input ended before the go line");

            return;

        case Stage::processing:
            if (audioFinished)
                afterProcessing();

            return;

        case Stage::holding:
        case Stage::waitingForSnapshot:
        case Stage::finished:           return;
    }
}

void HostSession::timerCallback()
{
    // A juce::Timer repeats until stopped, and the hold must end once.
    stopTimer();

    // A failed snapshot may have ended the run during the hold; the stage is then finished and the
    // late timer does nothing.
    if (stage == Stage::holding)
        complete();
}

//==============================================================================
juce::Result HostSession::setUp()
{
    if (options.snapshotFile != juce::File())
        if (auto result = EditorSnapshot::checkDisplay(); result.failed())
            return result;

    if (auto result = readStateAndCheckOutputs(); result.failed())
        return result;

    if (auto result = prepareInput(); result.failed())
        return result;

    if (auto result = loadPlugin(); result.failed())
        return result;

    // Comes after the layout is set and before prepare(), so the plug-in is activated with its
    // restored state and switches in place.
    if (auto result = applyStateAndSwitches(); result.failed())
        return result;

    // With no list given, the list holds just the maximum, { 512 } by default. A snapshot-only run
    // has an empty input, so the plan is then made for 0 samples.
    const auto lengthsInTurn =
        options.blockSizes.empty() ? std::vector<int> { options.maximumBlockSize } : options.blockSizes;
    blockLengths = BlockSchedule::plan (lengthsInTurn, input.getNumSamples());

    // Needs the bus layout settled first, since setMainBusLayout() asserts that the plug-in is not
    // yet prepared.
    runner->prepare (options.sampleRate, options.maximumBlockSize);

    Console::printLine ("layout: " + runner->describeMainBusLayout());
    Console::printLine ("sample rate: " + RunReport::formatRate (options.sampleRate) + " Hz");
    Console::printLine ("block size: " + juce::String (options.maximumBlockSize)
                        + (options.blockSizes.empty()
                               ? juce::String()
                               : " (lengths in turn: " + joinNumbers (options.blockSizes) + ")"));

    return openEditorForSnapshot();
}

// The state is only read into stateToLoad here; applyStateAndSwitches() hands it to the plug-in
// once there is one. An unset path compares equal to juce::File() and is skipped.
juce::Result HostSession::readStateAndCheckOutputs()
{
    // Everything that can be checked before the plug-in loads is, so that a typing mistake costs
    // no plug-in start-up and the report stays short.
    for (const auto* file :
         { &options.outputFile, &options.writeInputFile, &options.saveStateFile, &options.snapshotFile })
        if (*file != juce::File() && ! file->getParentDirectory().isDirectory())
            return juce::Result::fail ("cannot write " + file->getFullPathName() + ": its folder does not exist");

    const auto& stateFile = options.loadStateFile;

    if (stateFile != juce::File() && ! (stateFile.existsAsFile() && stateFile.loadFileAsData (stateToLoad)))
        return juce::Result::fail ("cannot read the state file " + stateFile.getFullPathName());

    return juce::Result::ok();
}

juce::Result HostSession::prepareInput()
{
    if (! options.hasInput())
        return juce::Result::ok();

    if (options.toneFrequency.has_value())
    {
        const auto numChannels = options.toneChannels.value_or (options.numInputChannels);
        // Rounded to whole samples per channel: 0.5 s at 44100 Hz gives 22050.
        const auto numSamples = (juce::int64) std::llround (options.toneSeconds * options.sampleRate);

        // The limit counts samples over all channels, so 22050 in stereo count as 44100. It is
        // checked before the tone is made; jmax keeps the length itself limited when there are 0
        // channels.
        if (numSamples * juce::jmax (1, numChannels) > largestSignalSamples)
            return juce::Result::fail ("the tone would be too long: shorten --seconds");

        input = SignalSource::makeTone (*options.toneFrequency, options.toneSeconds, numChannels, options.sampleRate);
        Console::printLine ("input: tone " + RunReport::formatRate (*options.toneFrequency) + " Hz, "
                            + juce::String (numChannels) + " channels, " + juce::String (input.getNumSamples())
                            + " samples");
    }
    else
    {
        WavFiles::Contents contents;

        if (const auto result = WavFiles::read (options.inputFile, contents); result.failed())
            return result;

        input = std::move (contents.samples);
        Console::printLine ("input: " + options.inputFile.getFullPathName() + ", "
                            + juce::String (input.getNumChannels()) + " channels, "
                            + juce::String (input.getNumSamples()) + " samples");
    }

    if (options.writeInputFile != juce::File())
    {
        if (const auto result = WavFiles::writeFloat (options.writeInputFile, input, options.sampleRate);
            result.failed())
            return result;

        Console::printLine ("input written: " + options.writeInputFile.getFullPathName());
    }

    return juce::Result::ok();
}

juce::Result HostSession::loadPlugin()
{
    runner = std::make_unique<PluginRunner>();

    if (const auto result = runner->load (options.pluginBundle, options.sampleRate, options.maximumBlockSize);
        result.failed())
        return result;

    // Printed before the layout is tried, so the report names the plug-in even when it refuses the
    // layout.
    for (const auto& line : RunReport::describeIdentity (runner->getInstance()))
        Console::printLine (line);

    return runner->setMainBusLayout (options.numInputChannels, options.numOutputChannels);
}

juce::Result HostSession::applyStateAndSwitches()
{
    if (options.loadStateFile != juce::File())
    {
        runner->restoreState (stateToLoad);
        // describeSwitches() is called before the command line's switches are applied, so the line
        // shows the values as the state left them.
        Console::printLine ("state loaded: " + juce::String ((juce::int64) stateToLoad.getSize()) + " bytes from "
                            + options.loadStateFile.getFullPathName() + " (" + describeSwitches() + ")");
    }

    // Applied after the state, so a switch given on the command line wins over the saved value.
    // Both parameters are looked up regardless, but a missing one is an error only if its switch
    // was asked for.
    const std::pair<const std::optional<bool>*, juce::AudioProcessorParameter*> switches[] {
        { &options.passthrough, runner->findParameter ("Passthrough") },
        { &options.bypass, runner->findBypassParameter() },
    };

    for (const auto& [wanted, parameter] : switches)
    {
        if (! wanted->has_value())
            continue;

        if (parameter == nullptr)
            return juce::Result::fail (juce::String (wanted == &options.passthrough ? "--passthrough" : "--bypass")
                                       + ": the plug-in has no such parameter");

        PluginRunner::setSwitch (*parameter, **wanted);
    }

    return juce::Result::ok();
}

juce::String HostSession::describeSwitches() const
{
    juce::StringArray parts;

    if (auto* passthrough = runner->findParameter ("Passthrough"))
        parts.add ("passthrough " + onOff (PluginRunner::isOn (*passthrough)));

    if (auto* bypass = runner->findBypassParameter())
        parts.add ("bypass " + onOff (PluginRunner::isOn (*bypass)));

    return parts.joinIntoString (", ");
}

//==============================================================================
juce::Result HostSession::openEditorForSnapshot()
{
    if (options.snapshotFile == juce::File())
        return juce::Result::ok();

    editorSnapshot = std::make_unique<EditorSnapshot> (runner->getInstance(), options.snapshotFile,
                                                       options.snapshotAfterMilliseconds, [this] (juce::Result result) {
        // Handled from the message loop, where the snapshot object may be deleted.
        snapshotResult = result;
        triggerAsyncUpdate();
    });

    return editorSnapshot->open();
}

void HostSession::afterSnapshot (juce::Result result)
{
    if (editorSnapshot == nullptr) // the run failed meanwhile and has closed the editor
        return;

    // Must be read before the reset below deletes the object that is asked.
    const auto area = editorSnapshot->getWrittenArea();

    // Closing the editor now keeps it from outliving the plug-in's activation, whatever comes next.
    editorSnapshot.reset();

    if (result.failed())
        return fail (result.getErrorMessage());

    Console::printLine ("snapshot written: " + options.snapshotFile.getFullPathName() + " ("
                        + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + ")");

    // In an earlier stage the run still has its own way to complete(), which then finds no editor
    // left to wait for.
    if (stage == Stage::waitingForSnapshot)
        complete();
}

//==============================================================================
void HostSession::startProcessing()
{
    stage = Stage::processing;
    // Runs from the async update, not from the waiter's own callback, so the waiter can be deleted
    // here. Without a go wait this resets a null pointer.
    stdinWaiter.reset();

    if (! options.hasInput())
        return afterProcessing();

    auto& instance = runner->getInstance();
    const auto numInputChannels = instance.getTotalNumInputChannels();
    const auto numOutputChannels = instance.getTotalNumOutputChannels();

    // The channels that input, plug-in input and plug-in output have in common, which the equality
    // report compares: a mono file through a 2:2 plug-in gives 1.
    numFedChannels = juce::jmin (input.getNumChannels(), numInputChannels, numOutputChannels);
    output.setSize (numOutputChannels, input.getNumSamples());
    output.clear();

    AudioThread::Settings settings;
    settings.blockLengths = blockLengths;
    settings.maximumBlockSize = options.maximumBlockSize;
    settings.numInputChannels = numInputChannels;
    settings.numOutputChannels = numOutputChannels;
    settings.sampleRate = options.sampleRate;
    settings.realtime = options.realtime;

    // From start() until audioFinished is set, output belongs to the audio thread; the message
    // thread must not touch or resize it.
    audioThread = std::make_unique<AudioThread> (*runner, input, output, std::move (settings), [this] {
        audioFinished = true;
        triggerAsyncUpdate();
    });

    audioThread->start();
}

void HostSession::afterProcessing()
{
    // Null in a snapshot-only run. Otherwise the counts are read first, as the reset deletes the
    // thread object, and that is gone before output is resized.
    if (audioThread != nullptr)
    {
        const auto numBlocks = audioThread->getNumBlocksProcessed();
        const auto numSamples = audioThread->getNumSamplesProcessed();
        audioThread.reset();

        // Keeps the contents and trims the buffer to what was processed, so the peaks, the
        // comparison and the written file leave out the rest.
        output.setSize (output.getNumChannels(), numSamples, true);

        Console::printLine ("blocks processed: " + juce::String (numBlocks));
        Console::printLine ("samples processed: " + juce::String (numSamples));
    }

    if (options.holdMilliseconds > 0)
    {
        // The message loop keeps running meanwhile, so the plug-in can finish its own work.
        stage = Stage::holding;
        startTimer (options.holdMilliseconds);
        return;
    }

    complete();
}

// May run twice: with the editor still open it only parks the run, and afterSnapshot() calls it
// again after closing the editor.
void HostSession::complete()
{
    // The picture is taken while the plug-in is still active; the run ends once it is written.
    if (editorSnapshot != nullptr)
    {
        stage = Stage::waitingForSnapshot;
        return;
    }

    stage = Stage::finished;

    // Parameters and state are read before release() and the unload, while there is still an
    // instance to ask.
    for (const auto& line : RunReport::describeParameters (runner->getInstance()))
        Console::printLine (line);

    if (options.saveStateFile != juce::File())
    {
        const auto state = runner->saveState();

        if (! options.saveStateFile.replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write the state file " + options.saveStateFile.getFullPathName());

        Console::printLine ("state saved: " + juce::String ((juce::int64) state.getSize()) + " bytes to "
                            + options.saveStateFile.getFullPathName());
    }

    runner->release();
    runner.reset();

    // The plug-in is unloaded from here on; what follows needs only the two buffers.
    if (! options.hasInput())
        return finish (0);

    Console::printLine (RunReport::describePeaks (output, output.getNumSamples()));
    Console::printLine (RunReport::describeEquality (input, output, numFedChannels, output.getNumSamples()));

    if (options.outputFile != juce::File())
    {
        if (const auto result = WavFiles::writeFloat (options.outputFile, output, options.sampleRate); result.failed())
            return fail (result.getErrorMessage());

        Console::printLine ("output written: " + options.outputFile.getFullPathName());
    }

    finish (0);
}

//==============================================================================
void HostSession::fail (const juce::String& message)
{
    // Can be called with some or all of these objects never made, as resetting a null pointer does
    // nothing. The order is the destructor's: whatever uses the runner goes before it.
    Console::printError (message);

    stdinWaiter.reset();
    audioThread.reset();
    editorSnapshot.reset();
    runner.reset();

    finish (1);
}

void HostSession::finish (int exitCode)
{
    // From here late updates and timer calls fall through, so the run cannot end a second time.
    stage = Stage::finished;
    onFinished (exitCode);
}
