/*
 * Waits on its own thread for a line on stdin and calls the callback there at most once: true at a
 * newline, false when input ends or fails first.
 */
#include "StdinLineWaiter.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace
{
    constexpr int pollMilliseconds = 50;
    constexpr int stopTimeoutMilliseconds = 1000;     // many times the poll interval
}

StdinLineWaiter::StdinLineWaiter (Callback onLineOrEnd)
    : juce::Thread ("stdin waiter"), callback (std::move (onLineOrEnd))
{
}

StdinLineWaiter::~StdinLineWaiter()
{
    // Must happen here, before the callback member is destroyed. The thread notices the request
    // after at most about one 50 ms poll.
    stopThread (stopTimeoutMilliseconds);
}

void StdinLineWaiter::start()
{
    startThread();
}

void StdinLineWaiter::run()
{
    while (! threadShouldExit())
    {
        pollfd input { STDIN_FILENO, POLLIN, 0 };
        const auto ready = poll (&input, 1, pollMilliseconds);

        if (ready < 0 && errno != EINTR)
            break;

        if (ready <= 0)
            continue;

        // One byte at a time, so that nothing after the line is taken from stdin.
        char c = 0;
        const auto numRead = read (STDIN_FILENO, &c, 1);

        if (numRead < 0 && errno == EINTR)
            continue;

        if (numRead <= 0)
            break;

        if (c == '\n')
        {
            callback (true);
            return;
        }
    }

    // Input such as "abc" without a newline ends here with false; a requested stop makes no call.
    if (! threadShouldExit())
        callback (false);
}
