#pragma once

#include "link/ConnectionLosses.h"

//==============================================================================
/**
    Decides how long the link waits before its first attempt after a connection was lost.

    A loss counts as a failed attempt when the connection was up for less than
    healthyConnectionMs and either carried no audio at all or ended because the peer sent bytes
    that break the framing. That is what a program other than the desktop application does when it
    holds the port: it accepts and hangs up at once, or answers with something of its own (an HTTP
    server, a debugging listener). The first such loss waits the usual pause between attempts, each
    further one in a row doubles the wait, up to longestPauseMs, so that program sees about three
    connections a second at first and fewer and fewer after.

    Every other loss reconnects at once: a connection that was up for a second or
    more, or one that carried audio and was then closed without a word of garbage (the desktop
    application quitting or restarting, however soon after it accepted). Only a connection that was
    up for healthyConnectionMs ends a streak of failed ones, and within a streak a quick loss counts
    as a failure even when a block happened to be written before the hang-up was noticed (a
    program that hangs up on accepting cannot tell us whether it read it).

    Not thread-safe: the link consults it on the message thread only.
*/
class ReconnectBackOff
{
public:
    static constexpr double healthyConnectionMs = 1000.0;
    static constexpr int firstPauseMs = 300;
    static constexpr int longestPauseMs = 4800;

    /** Records a loss and returns how long to wait before the next attempt, in milliseconds. */
    int pauseAfterLoss (const ConnectionLosses::Report& loss) noexcept
    {
        if (loss.millisecondsUp >= healthyConnectionMs)
        {
            failedInARow = 0;
            return 0;
        }

        if (loss.carriedAudio && ! loss.peerBrokeFraming && failedInARow == 0)
            return 0;

        ++failedInARow;

        auto pause = firstPauseMs;

        for (int i = 1; i < failedInARow && pause < longestPauseMs; ++i)
            pause *= 2;

        return pause < longestPauseMs ? pause : longestPauseMs;
    }

private:
    int failedInARow = 0;
};
