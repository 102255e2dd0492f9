/*
 * Turns one peer's byte stream into WAV files and a running status. Bytes enter through receive(),
 * the reader calls handleFrame() for each complete frame, and frames with audio go on to
 * writeAudio(), which starts a new part when the format changes. Two flags steer the rest: closed
 * ends the whole connection, while cannotWrite ends only the saving, so counting and peak metering
 * go on. Whichever of receive() and close() sets closed first also sets the ending text that
 * getSummary() prints.
 */
#include "Connection.h"

#include "SampleRates.h"

#include <cmath>
#include <cstdio>

namespace receiver
{

namespace
{
    std::string count (uint64_t n, const char* singular, const char* plural)
    {
        return std::to_string (n) + " " + (n == 1 ? singular : plural);
    }

    std::string formatSeconds (double seconds)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.1f s", seconds);
        return text;
    }

    std::string describeFormat (int numChannels, uint32_t rate)
    {
        return std::to_string (numChannels) + " ch, " + std::to_string (rate) + " Hz";
    }
}

Connection::Connection (int id, std::string folder, EventLog eventLog)
    : outputFolder (std::move (folder)), log (std::move (eventLog))
{
    status.id = id;
}

Connection::~Connection() { writer.close(); }

bool Connection::receive (const void* data, size_t numBytes)
{
    if (closed)
        return false;

    // The callback runs inside feed(), so frames completed ahead of a framing error in the same
    // chunk are already counted and written when this returns false.
    if (reader.feed (data, numBytes, [this] (const AudioFrame& frame) { handleFrame (frame); }))
        return true;

    if (! writer.close())
        log ("connection " + std::to_string (status.id) + ": " + writer.getError());

    closed = true;
    ending = "framing error: " + reader.getError();
    // The reader counts completed frames only, so the broken one is the next: after 4 good frames
    // the log says frame 5.
    log ("connection " + std::to_string (status.id) + " framing error: " + reader.getError() + " in frame "
         + std::to_string (reader.getNumFrames() + 1) + " at stream byte " + std::to_string (reader.getFrameStart())
         + "; closed after " + describeTotals());
    return false;
}

void Connection::close (const std::string& reason, bool announce)
{
    if (closed)
        return;

    closed = true;

    if (! writer.close())
        log ("connection " + std::to_string (status.id) + ": " + writer.getError());

    std::string incomplete;

    if (reader.isInsideFrame())
    {
        // The expected size is 0 until the size field has arrived, which is why there are two
        // wordings.
        const auto expected = reader.getFrameBytesExpected();
        incomplete = "incomplete frame discarded (" + std::to_string (reader.getFrameBytesRead())
                     + (expected > 0 ? " of " + std::to_string (expected) + " bytes)" : " bytes, header incomplete)");
    }

    // Recorded even when announce is false, because the summary at exit still needs it.
    ending = (reason.empty() ? "peer closed" : reason) + (incomplete.empty() ? "" : "; " + incomplete);

    if (announce)
        log ("connection " + std::to_string (status.id) + " closed: " + describeTotals()
             + (reason.empty() ? "" : "; " + reason) + (incomplete.empty() ? "" : "; " + incomplete));
}

void Connection::updateFileHeader()
{
    if (writer.isOpen() && ! writer.updateHeader())
        stopSaving();
}

std::string Connection::getSummary() const
{
    std::string fileList;

    for (auto& file : files)
        fileList += (fileList.empty() ? "" : ", ") + file;

    return "connection " + std::to_string (status.id) + " summary: " + count (status.frames, "frame", "frames")
           + (status.framesWithoutAudio > 0 ? " (" + std::to_string (status.framesWithoutAudio) + " without audio)"
                                            : "")
           + ", " + formatSeconds (status.seconds) + "; " + (fileList.empty() ? "no file" : fileList) + "; "
           + (closed ? ending : "open at exit");
}

std::string Connection::describeTotals() const
{
    return count (status.frames, "frame", "frames") + ", " + formatSeconds (status.seconds);
}

//==============================================================================
void Connection::handleFrame (const AudioFrame& frame)
{
    ++status.frames;

    // Returns before the rate is looked at, so the status keeps the format of the last frame that
    // had audio.
    if (frame.numChannels == 0 || frame.numSamples == 0)
    {
        ++status.framesWithoutAudio;
        return;
    }

    const auto rate = resolveSampleRate (frame.sampleRateField);

    // insert() reports true only for a value not seen before, so a stream that alternates between
    // two rate fields logs each of them once.
    if (reportedRateFields.insert (frame.sampleRateField).second)
    {
        if (rate == 0)
            log ("connection " + std::to_string (status.id)
                 + ": rate field 0 gives no usable rate; such blocks are not saved");
        else if (rate != frame.sampleRateField)
            log ("connection " + std::to_string (status.id) + ": rate field " + std::to_string (frame.sampleRateField)
                 + " -> " + std::to_string (rate) + " Hz");
    }

    // Must come before the duration is added up below, which divides by the rate.
    if (rate == 0)
    {
        ++status.framesWithoutAudio;
        return;
    }

    float peak = status.peakSinceShown;

    // The channel layout does not matter for a peak over all samples. fmax() ignores a NaN
    // operand, so one bad sample cannot wipe out the peak.
    for (size_t i = 0, n = (size_t) frame.numChannels * frame.numSamples; i < n; ++i)
        peak = std::fmax (peak, std::fabs (frame.samples[i]));

    status.peakSinceShown = peak;
    status.sampleRate = rate;
    status.numChannels = frame.numChannels;
    status.blockSize = frame.numSamples;
    // 480 samples at 48000 Hz add 0.01 s; the cast keeps this from being an integer division,
    // which would give 0.
    status.seconds += (double) frame.numSamples / rate;

    writeAudio (frame, rate);
}

void Connection::writeAudio (const AudioFrame& frame, uint32_t rate)
{
    if (cannotWrite)
        return;

    const bool needsNewPart = ! writer.isOpen() || writer.getNumChannels() != frame.numChannels
                              || writer.getSampleRate() != rate || ! writer.hasRoomFor (frame.numSamples);

    // On failure startNextPart() has already logged the reason and set cannotWrite, so later
    // blocks return at the top.
    if (needsNewPart && ! startNextPart (frame.numChannels, rate))
        return;

    if (! writer.writePlanar (frame.samples, frame.numSamples))
        stopSaving();
}

void Connection::stopSaving()
{
    // A full or failing disk would fail every later block too: say so once, not once per block.
    log ("connection " + std::to_string (status.id) + ": " + writer.getError() + "; its audio is no longer saved");
    // The result is ignored because the failure is already logged. The flag then keeps the next
    // block from finding the writer closed and opening another part.
    writer.close();
    cannotWrite = true;
}

bool Connection::startNextPart (int numChannels, uint32_t rate)
{
    const auto id = std::to_string (status.id);
    const bool isFirst = files.empty();

    // A failure to finish the previous part is only logged; the new part is still tried.
    if (! writer.close())
        log ("connection " + id + ": " + writer.getError());

    // The number comes from the files opened so far: with one in the list, the next is "-part2".
    const auto name =
        "connection-" + id + (isFirst ? std::string() : "-part" + std::to_string (files.size() + 1)) + ".wav";
    const auto format = describeFormat (numChannels, rate);

    if (! writer.open (outputFolder + "/" + name, numChannels, rate))
    {
        log ("connection " + id + ": " + writer.getError() + "; its audio is not saved");
        writer.close();
        cannotWrite = true;
        return false;
    }

    // Listed only once the file is open, so the summary never names one that could not be created.
    files.push_back (name + " (" + format + ")");
    log ("connection " + id + ": writing " + name + " (" + format + ")");
    return true;
}

} // namespace receiver
