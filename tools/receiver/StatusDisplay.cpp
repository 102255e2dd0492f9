/*
 * Shows the state of the connections in one of two ways: on a terminal as a block of live lines
 * redrawn in place, elsewhere as ordinary lines printed when there is news. An event line is
 * fitted in by erasing the block, printing the line and drawing the block again below it.
 * liveLines and liveIsDrawn must match what is on the screen, because erasing moves the cursor up
 * by that many rows. Showing a status resets its peak, so each peak covers the time since the last
 * one shown.
 */
#include "StatusDisplay.h"

#include <algorithm>
#include <cmath>
#include <set>
#include "Platform.h"

namespace receiver
{

namespace
{
    constexpr auto terminalRedrawInterval = std::chrono::milliseconds (200);
    constexpr auto plainUpdateInterval = std::chrono::milliseconds (250);
    // Limits the progress lines of one connection to one a second; the shorter interval above lets
    // a new connection or a changed format show up sooner.
    constexpr auto plainMinimumGap = std::chrono::seconds (1);
    constexpr double meterFloorDb = -60.0;
    constexpr int meterWidth = 20;

    std::string formatPeak (float peak)
    {
        // Written as a negation so that a NaN peak ends here too, along with zero, which has no
        // finite logarithm.
        if (! (peak > 0.0f))
            return "-inf dBFS";

        char text[32];
        std::snprintf (text, sizeof (text), "%+.1f dBFS", 20.0 * std::log10 ((double) peak));
        return text;
    }

    // Maps -60 to 0 dBFS evenly onto 20 cells. A peak of 0.1 is -20 dB: (-20 + 60) / 60 = 0.667,
    // times 20 is 13.3, so 13 cells are filled. The clamp keeps both string lengths from going
    // negative. Either ending is two characters wide, so the text after it does not shift when
    // full scale is reached.
    std::string formatMeter (float peak)
    {
        const auto db = peak > 0.0f ? 20.0 * std::log10 ((double) peak) : meterFloorDb;
        const auto filled = (int) std::lround (std::clamp ((db - meterFloorDb) / -meterFloorDb, 0.0, 1.0) * meterWidth);
        return std::string (" [") + std::string ((size_t) filled, '#')
               + std::string ((size_t) (meterWidth - filled), '.') + (peak >= 1.0f ? "]!" : "] ");
    }
}

StatusDisplay::StatusDisplay (std::FILE* output, bool terminal) : out (output), isTerminal (terminal) {}

std::string StatusDisplay::describe (const ConnectionStatus& status, bool forTerminal)
{
    const auto name = "connection " + std::to_string (status.id);
    const auto frames = std::to_string (status.frames) + (status.frames == 1 ? " frame" : " frames");

    if (status.sampleRate == 0)
        return name + ": " + frames + ", no audio yet";

    char seconds[32];
    std::snprintf (seconds, sizeof (seconds), "%.1f s", status.seconds);

    const auto details = frames + ", " + seconds + ", " + std::to_string (status.sampleRate) + " Hz, "
                         + std::to_string (status.numChannels) + " ch, block " + std::to_string (status.blockSize);

    // On a terminal the meter comes first, so that a narrow window cuts the details rather than the level.
    if (forTerminal)
        return name + formatMeter (status.peakSinceShown) + formatPeak (status.peakSinceShown) + " | " + details;

    return name + ": " + details + ", peak " + formatPeak (status.peakSinceShown);
}

void StatusDisplay::printEvent (const std::string& line)
{
    eraseLive();
    std::fprintf (out, "%s\n", line.c_str());
    drawLive();
    std::fflush (out);
}

void StatusDisplay::update (const std::vector<ConnectionStatus*>& open, Clock::time_point now)
{
    if (isTerminal)
        updateTerminal (open, now);
    else
        updatePlain (open, now);

    std::fflush (out);
}

void StatusDisplay::clearLive()
{
    eraseLive();
    liveLines.clear();
    std::fflush (out);
}

StatusDisplay::Clock::duration StatusDisplay::getUpdateInterval() const noexcept
{
    if (isTerminal)
        return terminalRedrawInterval;

    return plainUpdateInterval;
}

//==============================================================================
void StatusDisplay::updateTerminal (const std::vector<ConnectionStatus*>& open, Clock::time_point now)
{
    // A connection that came or went is shown at once; otherwise the block is redrawn at a steady pace.
    if (now < nextRedraw && open.size() == liveLines.size())
        return;

    nextRedraw = now + terminalRedrawInterval;

    // A line wider than the terminal would wrap and break the cursor arithmetic of eraseLive().
    size_t width = 80;
    if (const auto columns = platform::terminalColumns (out); columns > 1)
        width = (size_t) columns;

    // eraseLive takes the number of rows from liveLines, so it has to run before the list is
    // emptied.
    eraseLive();
    liveLines.clear();

    for (auto* status : open)
    {
        auto line = describe (*status, true);
        status->peakSinceShown = 0;
        // Leaves the last column free: 79 characters on an 80-column terminal. The check for more
        // than one column above keeps the length at 1 or more.
        liveLines.push_back (line.substr (0, width - 1));
    }

    drawLive();
}

void StatusDisplay::updatePlain (const std::vector<ConnectionStatus*>& open, Clock::time_point now)
{
    std::set<int> stillOpen;

    for (auto* status : open)
    {
        stillOpen.insert (status->id);

        if (status->frames == 0)
            continue;

        auto found = shown.find (status->id);
        const bool isNew = found == shown.end();
        const bool formatChanged =
            ! isNew
            && (found->second.sampleRate != status->sampleRate || found->second.numChannels != status->numChannels);
        // An idle connection, whose frame count has not moved, prints nothing however long ago its
        // last line was.
        const bool isDue =
            ! isNew && found->second.frames != status->frames && now - found->second.at >= plainMinimumGap;

        // A status passed over here keeps its peak, so the next line still reports the loudest
        // moment since the previous one.
        if (isNew || formatChanged || isDue)
        {
            std::fprintf (out, "%s\n", describe (*status, false).c_str());
            status->peakSinceShown = 0;
            shown[status->id] = { status->frames, status->sampleRate, status->numChannels, now };
        }
    }

    // Forgets connections that are no longer open, so the map does not grow with each one that
    // ever came. erase returns the next iterator, which keeps the loop valid.
    for (auto it = shown.begin(); it != shown.end();)
        it = stillOpen.count (it->first) > 0 ? std::next (it) : shown.erase (it);
}

void StatusDisplay::eraseLive()
{
    // Moves up one row per line and clears from there to the end of the screen. Each drawn line
    // ends in a newline, so the cursor rests just below the block: three lines need a move of
    // three. An empty block is left out because terminals take a count of 0 as 1.
    if (liveIsDrawn && ! liveLines.empty())
        std::fprintf (out, "\r\x1b[%dA\x1b[J", (int) liveLines.size());

    liveIsDrawn = false;
}

void StatusDisplay::drawLive()
{
    // Drawing twice without an erase would leave a second copy that eraseLive does not count.
    if (! isTerminal || liveIsDrawn)
        return;

    for (auto& line : liveLines)
        std::fprintf (out, "%s\n", line.c_str());

    liveIsDrawn = true;
}

} // namespace receiver
