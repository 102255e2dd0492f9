#include "StdinLineWaiter.h"

#include <cerrno>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace
{
    constexpr int pollMilliseconds = 50;
    constexpr int stopTimeoutMilliseconds = 1000; // many times the poll interval
}

StdinLineWaiter::StdinLineWaiter (Callback onLineOrEnd)
    : juce::Thread ("stdin waiter"), callback (std::move (onLineOrEnd))
{}

StdinLineWaiter::~StdinLineWaiter() { stopThread (stopTimeoutMilliseconds); }

void StdinLineWaiter::start() { startThread(); }

#if JUCE_WINDOWS
namespace
{
    enum class Waited
    {
        ready,
        nothingYet,
        ended
    };

    /** Windows has no poll for standard input: a pipe is peeked, a console or file waited on. */
    Waited waitForInput (HANDLE input)
    {
        DWORD available = 0;

        if (::PeekNamedPipe (input, nullptr, 0, nullptr, &available, nullptr))
        {
            if (available > 0)
                return Waited::ready;

            ::Sleep (pollMilliseconds);
            return Waited::nothingYet;
        }

        if (::GetLastError() == ERROR_BROKEN_PIPE)
            return Waited::ended;

        // Not a pipe: a console is signalled when input waits, a file always is.
        switch (::WaitForSingleObject (input, pollMilliseconds))
        {
            case WAIT_OBJECT_0: return Waited::ready;
            case WAIT_TIMEOUT:  return Waited::nothingYet;
            default:            return Waited::ended;
        }
    }
}

void StdinLineWaiter::run()
{
    const auto input = ::GetStdHandle (STD_INPUT_HANDLE);

    while (! threadShouldExit() && input != nullptr && input != INVALID_HANDLE_VALUE)
    {
        const auto waited = waitForInput (input);

        if (waited == Waited::ended)
            break;

        if (waited == Waited::nothingYet)
            continue;

        // One byte at a time, so that nothing after the line is taken from stdin.
        char c = 0;
        DWORD numRead = 0;

        if (! ::ReadFile (input, &c, 1, &numRead, nullptr) || numRead == 0)
            break;

        if (c == '\n')
        {
            callback (true);
            return;
        }
    }

    if (! threadShouldExit())
        callback (false);
}
#else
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

    if (! threadShouldExit())
        callback (false);
}
#endif
