/*
 * Starts a program with fork and execv, its stdin, stdout and stderr joined to three pipes, and
 * gathers what it prints. The waiting methods and finish() all read through pumpOnce(), which
 * polls both output pipes and lets drain() append to out and err. Nothing is taken out of those
 * strings, so a later search still sees earlier output. A descriptor of -1 marks a closed pipe,
 * and reaped marks a pid that must not be used again.
 */
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

std::vector<std::string> RunResult::errorLines() const
{
    std::vector<std::string> lines;
    std::istringstream stream (err);

    for (std::string line; std::getline (stream, line);)
        if (! line.empty())
            lines.push_back (line);

    return lines;
}

// Searching backwards from position 0 can only match at the start of the line. With key "rate",
// the line "rate: 48000" gives "48000", while "block rate: 1" is passed over.
std::optional<std::string> RunResult::reportValue (const std::string& key) const
{
    std::istringstream stream (out);

    for (std::string line; std::getline (stream, line);)
        if (line.rfind (key + ": ", 0) == 0)
            return line.substr (key.size() + 2);

    return std::nullopt;
}

//==============================================================================
ChildProcess::ChildProcess (const std::string& programPath, const std::vector<std::string>& arguments,
                            const Environment& environment)
{
    int inPipe[2], outPipe[2], errPipe[2];

    // Returning here leaves pid at -1, which started() reports as false.
    if (pipe (inPipe) != 0 || pipe (outPipe) != 0 || pipe (errPipe) != 0)
        return;

    pid = fork();

    if (pid == 0)
    {
        // The copies on descriptors 0 to 2 survive the closing loop below, which begins at 3.
        dup2 (inPipe[0], STDIN_FILENO);
        dup2 (outPipe[1], STDOUT_FILENO);
        dup2 (errPipe[1], STDERR_FILENO);

        // Nothing else of the test (listening or bound sockets above all) may live on in the child.
        for (int fd = STDERR_FILENO + 1, last = (int) sysconf (_SC_OPEN_MAX); fd < last && fd < 65536; ++fd)
            close (fd);

        // Done after the fork, so the test's own environment stays as it is, and before execv,
        // which hands the current environment to the new program.
        for (const auto& [name, value] : environment)
        {
            if (value.has_value())
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        }

        std::vector<char*> argv { const_cast<char*> (programPath.c_str()) };

        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        // execv finds the end of the arguments by this null pointer.
        argv.push_back (nullptr);
        execv (programPath.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream flushing
        // inherited from the test process; 127 is the shell's code for a command that was not
        // found.
        _exit (127);
    }

    // The parent must let go of the child's ends: while it held a write end itself, reading that
    // pipe would never reach end of file.
    close (inPipe[0]);
    close (outPipe[1]);
    close (errPipe[1]);
    stdinFd = inPipe[1];
    stdoutFd = outPipe[0];
    stderrFd = errPipe[0];
}

ChildProcess::~ChildProcess()
{
    if (pid > 0 && ! reaped)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    for (auto fd : { stdinFd, stdoutFd, stderrFd })
        if (fd >= 0)
            close (fd);
}

void ChildProcess::writeToStdin (const std::string& text)
{
    [[maybe_unused]] const auto written = write (stdinFd, text.data(), text.size());
}

void ChildProcess::closeStdin()
{
    if (stdinFd >= 0)
        close (stdinFd);

    stdinFd = -1;
}

bool ChildProcess::waitForLine (const std::string& wanted, Clock::duration timeLimit)
{
    const auto deadline = Clock::now() + timeLimit;

    while (Clock::now() < deadline)
    {
        std::istringstream stream (out);

        for (std::string line; std::getline (stream, line);)
        {
            // A Windows program under Wine ends its lines with CR LF.
            if (! line.empty() && line.back() == '\r')
                line.pop_back();

            // getline also returns an unfinished last line, but then sets the end-of-file bit.
            // good() therefore refuses "ready" until its line end has arrived.
            if (line == wanted && stream.good())
                return true;
        }

        if (! pumpOnce (deadline))
            return false;
    }

    return false;
}

bool ChildProcess::waitForText (const std::string& wanted, Clock::duration timeLimit)
{
    const auto deadline = Clock::now() + timeLimit;

    while (out.find (wanted) == std::string::npos)
        if (Clock::now() >= deadline || ! pumpOnce (deadline))
            return out.find (wanted) != std::string::npos;

    return true;
}

size_t ChildProcess::countInOutput (const std::string& text)
{
    pumpOnce (Clock::now() + std::chrono::milliseconds (1));
    size_t n = 0;

    // Each search resumes one character after the last hit, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (auto pos = out.find (text); pos != std::string::npos; pos = out.find (text, pos + 1))
        ++n;

    return n;
}

void ChildProcess::sendSignal (int signalNumber)
{
    if (pid > 0 && ! reaped)
        kill (pid, signalNumber);
}

RunResult ChildProcess::finish()
{
    const auto deadline = Clock::now() + processDeadline;

    while (pumpOnce (deadline)) {}

    RunResult result;
    int status = 0;

    // The pipes have closed, so the process is exiting; a hung one is killed at the deadline.
    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (Clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            break;
        }

        // With no descriptors to watch, poll is simply a 5 ms sleep between checks.
        poll (nullptr, 0, 5);
    }

    reaped = true;
    // A death by signal is reported as shells do it: SIGKILL, number 9, gives 137.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.out = out;
    result.err = err;
    return result;
}

bool ChildProcess::pumpOnce (Clock::time_point deadline)
{
    // poll skips negative descriptors, so one pipe can close while the other is still being read.
    pollfd fds[2] { { stdoutFd, POLLIN, 0 }, { stderrFd, POLLIN, 0 } };

    if (stdoutFd < 0 && stderrFd < 0)
        return false;

    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

    if (remaining <= 0)
        return false;

    // The result is true even when nothing arrived within 100 ms, so callers loop and test their
    // own condition again.
    const auto ready = poll (fds, 2, (int) std::min<long long> (remaining, 100));

    if (ready < 0 && errno != EINTR)
        return false;

    drain (fds[0], stdoutFd, out);
    drain (fds[1], stderrFd, err);
    return true;
}

void ChildProcess::drain (const pollfd& polled, int& fd, std::string& text)
{
    // A pipe closed by the child may report only POLLHUP; it must be read all the same, as the
    // read returning 0 is what closes it here.
    if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
        return;

    char buffer[4096];
    const auto numRead = read (fd, buffer, sizeof (buffer));

    if (numRead > 0)
    {
        text.append (buffer, (size_t) numRead);
    }
    else if (numRead == 0 || errno != EINTR)
    {
        close (fd);
        fd = -1;
    }
}
