#pragma once

// Test support without JUCE: runs our programs (host, receiver) as child processes.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <poll.h>

using Clock = std::chrono::steady_clock;

/** Generous: a debug program under a sanitizer on a busy machine still needs well under this. */
constexpr auto processDeadline = std::chrono::seconds (120);

/** DISPLAY for a child that must have no X display: a name that no X server can have, as display
    names are numbers. Removing DISPLAY would not do: JUCE then connects to :0, which may be another
    program's server, or the user's session.
*/
constexpr auto noDisplay = ":none";

/** What a finished child process left behind. */
struct RunResult
{
    int exitCode = -1;
    std::string out, err;

    /** The non-empty lines of stderr. */
    std::vector<std::string> errorLines() const;

    /** The value of the first "key: value" line on stdout, or nothing. */
    std::optional<std::string> reportValue (const std::string& key) const;
};

/** A program of ours run as a child process, with pipes on its stdin, stdout and stderr. */
class ChildProcess
{
public:
    using Environment = std::map<std::string, std::optional<std::string>>; // nullopt: remove

    ChildProcess (const std::string& programPath, const std::vector<std::string>& arguments,
                  const Environment& environment = {});
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool started() const { return pid > 0; }

    void writeToStdin (const std::string& text);
    void closeStdin();

    /** Reads stdout until a whole line equal to `wanted` has arrived (its end LF or CR LF), or the
        deadline passes or stdout ends. Everything read stays in the collected output.
    */
    bool waitForLine (const std::string& wanted, Clock::duration timeLimit = processDeadline);

    /** Reads output until stdout contains the text (anywhere), or the deadline passes or stdout ends. */
    bool waitForText (const std::string& wanted, Clock::duration timeLimit = processDeadline);

    /** How many times the text occurs in what stdout has delivered so far (reading what is waiting). */
    size_t countInOutput (const std::string& text);

    void sendSignal (int signalNumber);

    const std::string& outputSoFar() const { return out; }
    const std::string& errorSoFar() const { return err; }

    /** Collects everything until both pipes close, then reaps the process (killing it at the deadline). */
    RunResult finish();

private:
    bool pumpOnce (Clock::time_point deadline);
    static void drain (const pollfd& polled, int& fd, std::string& text);

    pid_t pid = -1;
    bool reaped = false;
    int stdinFd = -1, stdoutFd = -1, stderrFd = -1;
    std::string out, err;
};
