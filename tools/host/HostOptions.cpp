/*
 * Turns the argument list into a request for help, a comparison, a checked run, or an error with
 * one message. parse() settles help and compare first, then walks the options through an
 * ArgumentReader, whose methods consume the value after an option, test its range and record the
 * first error. Checks that involve several options wait until the loop is done, because options
 * may come in any order. The result becomes a run only if the reader's error is still empty at the
 * end.
 */
#include "HostOptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
    constexpr int maximumChannels = 32; // JUCE's buffers keep up to 32 channel pointers inline
    // 1048576 samples; the limit holds for --block and for each item of --block-sizes.
    constexpr int largestBlockSize = 1 << 20;
    constexpr double largestSampleRate = 1.0e6;
    constexpr double longestToneSeconds = 3600.0;
    // Ten minutes, or 600000 ms; --snapshot-after-ms shares this limit.
    constexpr int longestHoldMilliseconds = 10 * 60 * 1000;

    // juce::String's own conversions read "12abc" as 12 and "abc" as 0; the host must refuse both.
    std::optional<double> parseDouble (const juce::String& text)
    {
        // Outer spaces are dropped, so " 48000 " is accepted, while "48 000" still fails the end
        // test below.
        const auto utf8 = text.trim().toStdString();

        if (utf8.empty())
            return {};

        char* end = nullptr;
        // strtod() sets errno on a range error but does not clear it on success, so a stale value
        // would look like a failure.
        errno = 0;
        const auto value = std::strtod (utf8.c_str(), &end);

        // The whole text must have been used: for "12abc" end stops after the 12, and the text is
        // refused. strtod() also accepts "inf" and "nan", which isfinite() turns away.
        if (errno != 0 || end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
            return {};

        return value;
    }

    std::optional<int> parseInt (const juce::String& text)
    {
        const auto utf8 = text.trim().toStdString();

        if (utf8.empty())
            return {};

        char* end = nullptr;
        errno = 0;
        const auto value = std::strtol (utf8.c_str(), &end, 10);

        // long has 64 bits on 64-bit Linux but 32 on Windows. 3000000000 is therefore caught by
        // the INT_MAX test on the first and by errno on the second; without both tests the cast
        // below could change the number.
        if (errno != 0 || end != utf8.c_str() + utf8.size() || value < INT_MIN || value > INT_MAX)
            return {};

        return (int) value;
    }

    // Up to 15 significant digits and no trailing zeros, so the limits read naturally in messages:
    // 3600.0 becomes 3600 and 1.0e6 becomes 1000000.
    juce::String formatNumber (double value) { return juce::String::formatted ("%.15g", value); }

    // An absolute path is taken as it is, not appended to the working directory.
    juce::File fileFromArgument (const juce::String& path)
    {
        // Relative paths are taken from the working directory, as a shell user expects.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** Walks the argument list, handing each option its value and recording the first error. */
    class ArgumentReader
    {
    public:
        explicit ArgumentReader (const juce::StringArray& argumentsToRead) : arguments (argumentsToRead) {}

        bool hasMore() const { return index < arguments.size(); }
        // StringArray gives an empty string for an index past the end, so callers ask hasMore()
        // first to tell a missing argument from an empty one.
        juce::String next() { return arguments[index++]; }

        // Takes the next argument whatever it looks like: a value may begin with '-' and is then
        // not read as an option.
        std::optional<juce::String> valueFor (const juce::String& option)
        {
            if (! hasMore())
                return fail (option + " needs a value");

            return next();
        }

        std::optional<juce::File> fileFor (const juce::String& option)
        {
            const auto value = valueFor (option);

            // valueFor() has recorded the error already, so the empty result is enough.
            if (! value.has_value())
                return {};

            // An empty name would otherwise resolve to the working directory itself.
            if (value->isEmpty())
                return fail (option + " needs a file name");

            return fileFromArgument (*value);
        }

        // maximum is always part of the range, while minimumAllowed decides whether minimum is.
        // With a minimum of 0, --tone and --rate refuse 0 but take 0.5, whereas --seconds accepts
        // 0. The error message says "above" or "from" to match.
        std::optional<double> doubleFor (const juce::String& option, double minimum, double maximum,
                                         bool minimumAllowed)
        {
            const auto value = valueFor (option);

            if (! value.has_value())
                return {};

            const auto number = parseDouble (*value);

            if (! number.has_value() || *number > maximum || *number < minimum
                || (! minimumAllowed && *number == minimum))
                return fail (option + " needs a number " + (minimumAllowed ? "from " : "above ")
                             + formatNumber (minimum) + " up to " + formatNumber (maximum) + ", not '" + *value + "'");

            return number;
        }

        std::optional<int> intFor (const juce::String& option, int minimum, int maximum)
        {
            const auto value = valueFor (option);

            if (! value.has_value())
                return {};

            const auto number = parseInt (*value);

            // has_value() comes first because an empty optional must not be dereferenced; the
            // other range checks here keep the same order.
            if (! number.has_value() || *number < minimum || *number > maximum)
                return fail (option + " needs a whole number from " + juce::String (minimum) + " to "
                             + juce::String (maximum) + ", not '" + *value + "'");

            return number;
        }

        // An empty result means an error, not "off", so the caller can keep three states apart:
        // on, off and not set. The match is exact, and "On" or "1" is refused.
        std::optional<bool> switchFor (const juce::String& option)
        {
            const auto value = valueFor (option);

            if (! value.has_value())
                return {};

            if (*value == "on")
                return true;
            if (*value == "off")
                return false;

            return fail (option + " needs 'on' or 'off', not '" + *value + "'");
        }

        // Keeps the items in the order given, since they are used in turn. One bad item refuses
        // the whole list: in "64,,128" the middle item is empty, which parseInt() rejects. Zero is
        // a valid length.
        std::optional<std::vector<int>> blockListFor (const juce::String& option)
        {
            const auto value = valueFor (option);

            if (! value.has_value())
                return {};

            std::vector<int> lengths;

            for (const auto& item : juce::StringArray::fromTokens (*value, ",", {}))
            {
                const auto length = parseInt (item);

                if (! length.has_value() || *length < 0 || *length > largestBlockSize)
                    return fail (option + " needs a comma-separated list of block lengths from 0 to "
                                 + juce::String (largestBlockSize) + ", not '" + *value + "'");

                lengths.push_back (*length);
            }

            return lengths;
        }

        std::optional<std::pair<int, int>> layoutFor (const juce::String& option)
        {
            const auto value = valueFor (option);

            if (! value.has_value())
                return {};

            // The split is at the first colon: "2:1" gives 2 and 1, while "1:2:3" leaves "2:3" for
            // the outputs, which parseInt() refuses.
            const auto inputs = parseInt (value->upToFirstOccurrenceOf (":", false, false));
            const auto outputs = parseInt (value->fromFirstOccurrenceOf (":", false, false));

            if (! value->containsChar (':') || ! inputs.has_value() || ! outputs.has_value() || *inputs < 0
                || *inputs > maximumChannels || *outputs < 0 || *outputs > maximumChannels)
                return fail (option + " needs IN:OUT channel counts from 0 to " + juce::String (maximumChannels)
                             + ", e.g. 2:2, not '" + *value + "'");

            return std::make_pair (*inputs, *outputs);
        }

        /** Records the first error; returns nothing, so that callers can write `return fail (...)`. */
        std::nullopt_t fail (const juce::String& message)
        {
            if (error.isEmpty())
                error = message;

            return std::nullopt;
        }

        // Empty as long as nothing has gone wrong; parse() uses it both to stop its loop and to
        // choose the outcome.
        juce::String error;

    private:
        // Only a reference, so the argument array must outlive the reader.
        const juce::StringArray& arguments;
        int index = 0;
    };

    /** Stores an optional result if the reader produced one. */
    template <typename Value, typename Target>
    void assign (const std::optional<Value>& value, Target& target)
    {
        // Without a value the target keeps what it had, normally its default. The reader has
        // recorded an error in that case, so parse() will not report a run.
        if (value.has_value())
            target = *value;
    }
}

//==============================================================================
CommandLine CommandLine::parse (const juce::StringArray& arguments)
{
    CommandLine result;

    // Help wins wherever it stands, even after a faulty option or in the place of another option's
    // value.
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        result.kind = Kind::help;
        return result;
    }

    // With no arguments at all, arguments[0] is an empty string, so control goes on to the message
    // about the missing --plugin.
    if (arguments[0] == "compare")
    {
        // The count of 3 includes the word "compare" itself, so extra arguments are refused as
        // well.
        if (arguments.size() != 3 || arguments[1].isEmpty() || arguments[2].isEmpty())
        {
            result.error = "compare needs two WAV files: compare A.wav B.wav";
            return result;
        }

        result.kind = Kind::compare;
        result.compareFirst = fileFromArgument (arguments[1]);
        result.compareSecond = fileFromArgument (arguments[2]);
        return result;
    }

    // A reference into the result: options are stored as they are read, and a repeated option that
    // takes a value overwrites the earlier one.
    auto& options = result.options;
    ArgumentReader reader (arguments);
    // These record that an option appeared, which its stored value cannot show:
    // --snapshot-after-ms may be given exactly its default.
    bool pluginGiven = false, snapshotDelayGiven = false;

    while (reader.hasMore() && reader.error.isEmpty())
    {
        const auto option = reader.next();

        if (option == "--plugin")
        {
            pluginGiven = true;
            assign (reader.fileFor (option), options.pluginBundle);
        }
        else if (option == "--input")
            assign (reader.fileFor (option), options.inputFile);
        else if (option == "--tone")
            options.toneFrequency = reader.doubleFor (option, 0.0, largestSampleRate, false);
        else if (option == "--seconds")
            assign (reader.doubleFor (option, 0.0, longestToneSeconds, true), options.toneSeconds);
        else if (option == "--tone-channels")
            options.toneChannels = reader.intFor (option, 0, maximumChannels);
        else if (option == "--write-input")
            assign (reader.fileFor (option), options.writeInputFile);
        else if (option == "--output")
            assign (reader.fileFor (option), options.outputFile);
        else if (option == "--rate")
            assign (reader.doubleFor (option, 0.0, largestSampleRate, false), options.sampleRate);
        else if (option == "--block")
        {
            // Remembered apart from the size, because an explicit --block is a limit that
            // --block-sizes must respect, while the default simply gives way to the longest block.
            options.blockSizeGiven = true;
            assign (reader.intFor (option, 0, largestBlockSize), options.maximumBlockSize);
        }
        else if (option == "--block-sizes")
            assign (reader.blockListFor (option), options.blockSizes);
        else if (option == "--layout")
        {
            // Both counts change together or not at all.
            if (const auto layout = reader.layoutFor (option))
            {
                options.numInputChannels = layout->first;
                options.numOutputChannels = layout->second;
            }
        }
        else if (option == "--passthrough")
            options.passthrough = reader.switchFor (option);
        else if (option == "--bypass")
            options.bypass = reader.switchFor (option);
        else if (option == "--save-state")
            assign (reader.fileFor (option), options.saveStateFile);
        else if (option == "--load-state")
            assign (reader.fileFor (option), options.loadStateFile);
        else if (option == "--realtime")
            options.realtime = true;
        else if (option == "--wait-for-go")
            options.waitForGo = true;
        else if (option == "--hold-ms")
            assign (reader.intFor (option, 0, longestHoldMilliseconds), options.holdMilliseconds);
        else if (option == "--snapshot")
            assign (reader.fileFor (option), options.snapshotFile);
        else if (option == "--snapshot-after-ms")
        {
            snapshotDelayGiven = true;
            assign (reader.intFor (option, 0, longestHoldMilliseconds), options.snapshotAfterMilliseconds);
        }
        else if (option.startsWith ("-"))
            reader.fail ("unknown option " + option.quoted() + " (see --help)");
        else
            reader.fail ("unexpected argument " + option.quoted() + " (see --help)");
    }

    if (reader.error.isEmpty())
    {
        // The order decides which single message appears, and a missing plug-in comes before any
        // conflict. An empty juce::File stands for an option that was not given. A snapshot alone
        // needs no input, but --output and --write-input do even then, which is why the third and
        // fourth tests are separate.
        if (! pluginGiven)
            reader.fail ("--plugin PATH is required (see --help)");
        else if (options.inputFile != juce::File() && options.toneFrequency.has_value())
            reader.fail ("give either --input or --tone, not both");
        else if (! options.hasInput() && options.snapshotFile == juce::File())
            reader.fail ("give an input: --input FILE.wav or --tone HZ");
        else if (! options.hasInput() && (options.outputFile != juce::File() || options.writeInputFile != juce::File()))
            reader.fail ("--output and --write-input need an input: --input FILE.wav or --tone HZ");
        else if (snapshotDelayGiven && options.snapshotFile == juce::File())
            reader.fail ("--snapshot-after-ms needs --snapshot FILE.png");
    }

    // An empty list has to be skipped, since max_element() would return end(), which must not be
    // dereferenced.
    if (reader.error.isEmpty() && ! options.blockSizes.empty())
    {
        const auto longest = *std::max_element (options.blockSizes.begin(), options.blockSizes.end());

        // For --block-sizes 64,256,128 alone the maximum becomes 256. Adding --block 512 keeps
        // 512, and adding --block 128 is refused because 256 exceeds it.
        if (! options.blockSizeGiven)
            options.maximumBlockSize = longest;
        else if (longest > options.maximumBlockSize)
            reader.fail ("--block-sizes has a block of " + juce::String (longest) + " samples, longer than --block "
                         + juce::String (options.maximumBlockSize));
    }

    if (reader.error.isNotEmpty())
    {
        // Only the message is set: kind keeps its initial value here, as in the failed compare
        // above, so that value has to be the one callers treat as an error.
        result.error = reader.error;
        return result;
    }

    result.kind = Kind::run;
    return result;
}

juce::String CommandLine::getUsage()
{
    // A raw string, printed with its line breaks and columns as they stand; a closing parenthesis
    // directly followed by a double quote would end it early. The defaults it quotes are plain
    // text and must be changed together with the options' initial values.
    return R"(tambrello-host: a headless VST3 and LV2 host that plays audio through a plug-in bundle.

Usage:
  tambrello-host --plugin PATH.vst3|PATH.lv2 (--input FILE.wav | --tone HZ) [options]
  tambrello-host --plugin PATH.vst3|PATH.lv2 --snapshot FILE.png [options]
  tambrello-host compare A.wav B.wav
  tambrello-host --help

Plug-in and input:
  --plugin PATH          the .vst3 or (on Linux) .lv2 bundle to load (required)
  --input FILE.wav       play this WAV file (its samples as they are, whatever its rate)
  --tone HZ              play sines of amplitude 0.5: channel c at HZ * (c + 1)
  --seconds S            length of the tone (default 1.0)
  --tone-channels N      channels of the tone (default: the layout's input channels)
  --write-input FILE     also write the input signal, 32-bit float WAV (a reference for compare)

Processing:
  --rate HZ              sampling rate, fractions allowed (default 48000)
  --block N              maximum block size (default 512); 0 processes 4 blocks of 0 samples
  --block-sizes a,b,c    block lengths used in turn (default maximum: the longest)
  --layout IN:OUT        main input and output channel counts (default 2:2; 0 disables a bus)
  --passthrough on|off   set the plug-in's "Passthrough" parameter before processing
  --bypass on|off        set the host's bypass switch (the plug-in's bypass parameter)
  --realtime             pace blocks in real time instead of as fast as possible
  --wait-for-go          once the plug-in is active, print "ready" and wait for a line on stdin
  --hold-ms N            keep the plug-in active N ms after the last block

Editor snapshot (needs an X display, e.g. Xvfb):
  --snapshot FILE.png    open the plug-in's editor in a window, as a DAW does, and save a PNG of
                         exactly the editor's pixels; the input is optional with this option
  --snapshot-after-ms N  take it once N ms have passed since the editor opened (default 1500),
                         and once the editor has drawn itself

Output and state:
  --output FILE.wav      write the plug-in's output, 32-bit float WAV
  --load-state FILE      restore the plug-in's state from FILE before processing
  --save-state FILE      save the plug-in's state to FILE after processing

The report on stdout has one "key: value" line per fact: plugin, vendor, version, layout,
sample rate, block size, blocks processed, samples processed, one "parameter:" line per
parameter, output peak per channel, output equals input (bit for bit on the channels that the
input feeds), state loaded / state saved with their sizes, and snapshot written with its size.

compare A.wav B.wav      says whether two WAV files hold bit-identical samples:
                         exit 0 when they do, 1 when they differ, 2 when one is unreadable

Errors print one line on stderr and exit non-zero: 2 for a bad command line, 1 otherwise.)";
}
