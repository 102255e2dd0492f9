/*
 * Moves whole WAV files between disk and float buffers, one call per file, with no state in
 * between. Both directions check the file, open a stream, hand it to a JUCE reader or writer that
 * takes it over, and then transfer all samples at once. The first stage to fail returns a message
 * with the full path.
 */
#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace WavFiles
{
    juce::Result read (const juce::File& file, Contents& contents)
    {
        if (! file.existsAsFile())
            return juce::Result::fail ("cannot read " + file.getFullPathName() + ": no such file");

        auto stream = file.createInputStream();

        if (stream == nullptr)
            return juce::Result::fail ("cannot read " + file.getFullPathName() + ": the file cannot be opened");

        juce::WavAudioFormat wav;
        // The reader owns the stream from here. The true argument has the stream deleted even when
        // no reader can be made, so the release leaks nothing.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

        if (reader == nullptr)
            return juce::Result::fail ("cannot read " + file.getFullPathName() + ": not a WAV file this host can read");

        // The length is a 64-bit count but buffers are sized in int, so this has to precede the
        // casts: 2147483647 samples pass, one more is refused.
        if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels > 64)
            return juce::Result::fail ("cannot read " + file.getFullPathName() + ": too long or too many channels");

        const auto numChannels = (int) reader->numChannels;
        const auto numSamples = (int) reader->lengthInSamples;

        // From here on the caller's contents are overwritten, even if the read below then fails.
        contents.samples.setSize (numChannels, numSamples);
        contents.sampleRate = reader->sampleRate;

        if (! reader->read (&contents.samples, 0, numSamples, 0, true, true))
            return juce::Result::fail ("cannot read " + file.getFullPathName() + ": its sample data is cut short");

        return juce::Result::ok();
    }

    juce::Result writeFloat (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
    {
        // Tested before the old file is deleted, so a buffer without channels does not cost an
        // existing recording.
        if (samples.getNumChannels() == 0)
            return juce::Result::fail ("cannot write " + file.getFullPathName()
                                       + ": a WAV file needs at least one channel");

        // Replace, never append to, an older file of the same name.
        if (file.exists() && ! file.deleteFile())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": the old file cannot be replaced");

        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (stream->failedToOpen())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": "
                                       + stream->getStatus().getErrorMessage());

        juce::WavAudioFormat wav;
        // The stream is only lent here: when no writer is made, the unique_ptr still has to delete
        // it. A rate of 44100.5 goes into the header as 44101.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            stream.get(), std::round (sampleRate), (unsigned int) samples.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": no WAV writer for this format");

        stream.release(); // the writer owns the stream now

        // An empty buffer skips the write and still leaves a WAV file, one without samples.
        if (samples.getNumSamples() > 0 && ! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": writing failed (disk full?)");

        // Flushed explicitly because the writer's destructor could not return a failure.
        if (! writer->flush())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": writing failed (disk full?)");

        return juce::Result::ok();
    }
}
