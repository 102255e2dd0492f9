#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Everything the command line asks of one run of the headless host. */
struct HostOptions
{
    juce::File pluginBundle;

    // Exactly one of the two inputs is set: a WAV file, or a tone frequency in Hz.
    juce::File inputFile;
    std::optional<double> toneFrequency;
    double toneSeconds = 1.0;
    std::optional<int> toneChannels; // unset: as many as the layout's main input

    juce::File writeInputFile;
    juce::File outputFile;

    double sampleRate = 48000.0;
    int maximumBlockSize = 512;
    bool blockSizeGiven = false;
    std::vector<int> blockSizes; // empty: every block is maximumBlockSize long

    int numInputChannels = 2;
    int numOutputChannels = 2;

    std::optional<bool> passthrough;
    std::optional<bool> bypass;

    juce::File saveStateFile;
    juce::File loadStateFile;

    bool realtime = false;
    bool waitForGo = false;
    int holdMilliseconds = 0;

    // Set: open the plug-in's editor and save a PNG of it once this many ms have passed.
    juce::File snapshotFile;
    int snapshotAfterMilliseconds = 1500;

    /** False only for a snapshot-only run, which plays no audio. */
    bool hasInput() const { return inputFile != juce::File() || toneFrequency.has_value(); }
};

/** What the command line asks for: a run, the help text, the compare sub-command, or nothing
    because it is malformed (then error says why, in one line).
*/
struct CommandLine
{
    enum class Kind
    {
        run,
        help,
        compare,
        error
    };

    Kind kind = Kind::error;
    HostOptions options;
    juce::File compareFirst, compareSecond;
    juce::String error;

    /** Parses the arguments that follow the program name. */
    static CommandLine parse (const juce::StringArray& arguments);

    /** The text that --help prints. */
    static juce::String getUsage();
};
