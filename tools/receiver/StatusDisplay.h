#pragma once

#include "ConnectionStatus.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace receiver
{

/**
    Prints the receiver's output: event lines, and the live status of the open connections
    (frames, seconds, rate, block size, peak level).

    On a terminal the status block sits below the events and is redrawn in place about five
    times a second. Otherwise (a pipe or a file, as in tests) a connection's status is printed as
    a plain line when its channel count or rate changes, and otherwise at most once per second
    while frames keep arriving, so that logs stay small.

    Every line is flushed at once, since tests and scripts read it as it comes. Not thread-safe.
*/
class StatusDisplay
{
public:
    using Clock = std::chrono::steady_clock;

    StatusDisplay (std::FILE* out, bool isTerminal);

    /** Prints one event line (given without its newline). */
    void printEvent (const std::string& line);

    /** Shows the statuses as described above; call it at least every getUpdateInterval().
        Clears peakSinceShown of each status that it shows.
    */
    void update (const std::vector<ConnectionStatus*>& open, Clock::time_point now);

    /** Removes the live block from a terminal, e.g. before the final summary. */
    void clearLive();

    Clock::duration getUpdateInterval() const noexcept;

    /** One connection's status line. Plain: "connection 1: 1234 frames, 12.3 s, 48000 Hz, 2 ch, block 512,
        peak -6.0 dBFS"; for a terminal the level comes first, as a bar and in dBFS.
    */
    static std::string describe (const ConnectionStatus& status, bool forTerminal);

private:
    //==============================================================================
    struct Shown
    {
        uint64_t frames = 0;
        uint32_t sampleRate = 0;
        int numChannels = 0;
        Clock::time_point at;
    };

    void updateTerminal (const std::vector<ConnectionStatus*>& open, Clock::time_point now);
    void updatePlain (const std::vector<ConnectionStatus*>& open, Clock::time_point now);
    void eraseLive();
    void drawLive();

    std::FILE* out;
    bool isTerminal;
    std::vector<std::string> liveLines; // what the terminal shows below the events
    bool liveIsDrawn = false;
    Clock::time_point nextRedraw;
    std::map<int, Shown> shown; // per connection id, for plain output
};

} // namespace receiver
