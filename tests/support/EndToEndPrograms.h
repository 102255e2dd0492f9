#pragma once

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

//==============================================================================
/**
    How an end-to-end test starts one of our programs: a Linux build directly, or a Windows build
    through Wine's loader, which reads the paths it is given on Wine's drive Z: (the Linux file
    system's root).
*/
struct ProgramLauncher
{
    std::string program;
    std::string wine;                      // Wine's loader for a Windows program; empty for a Linux one
    ChildProcess::Environment environment; // set for the program (nullopt removes a variable)

    bool runsUnderWine() const { return ! wine.empty(); }

    std::string pathFor (const std::filesystem::path& path) const
    {
        return runsUnderWine() ? "Z:" + std::filesystem::absolute (path).string() : path.string();
    }

    /** What to execute, and the arguments that go with it. */
    std::string executable() const { return runsUnderWine() ? wine : program; }

    std::vector<std::string> commandLine (std::vector<std::string> arguments) const
    {
        if (runsUnderWine())
            arguments.insert (arguments.begin(), program);

        return arguments;
    }
};

/** Windows programs end their lines with CR LF. */
inline std::string withoutCarriageReturns (std::string text)
{
    text.erase (std::remove (text.begin(), text.end(), '\r'), text.end());
    return text;
}

//==============================================================================
/** Prints what a program wrote to stdout and stderr when the test it serves has failed by the time
    this is destroyed, so that the failure says why. Declare it after the ChildProcess it watches,
    so that it goes first.
*/
class ShowsOutputOnFailure
{
public:
    ShowsOutputOnFailure (std::string programName, const ChildProcess& programToWatch)
        : name (std::move (programName)), process (programToWatch)
    {}

    ~ShowsOutputOnFailure()
    {
        if (::testing::Test::HasFailure())
            std::cout << "---- the " << name << "'s stdout ----\n"
                      << withoutCarriageReturns (process.outputSoFar()) << "\n---- the " << name << "'s stderr ----\n"
                      << withoutCarriageReturns (process.errorSoFar()) << "\n---- end of the " << name
                      << "'s output ----" << std::endl;
    }

private:
    const std::string name;
    const ChildProcess& process;
};

//==============================================================================
/** The stand-in receiver, listening on a loopback port and recording into a folder until it is
    stopped.
*/
class ReceiverProcess
{
public:
    ReceiverProcess (const ProgramLauncher& receiver, int port, const std::filesystem::path& folder)
        : process (receiver.executable(),
                   receiver.commandLine ({ "--port", std::to_string (port), "--out", receiver.pathFor (folder) }),
                   receiver.environment)
    {}

    bool isListening() { return process.waitForText ("listening on 127.0.0.1:"); }

    bool waitForConnection (int n = 1) { return process.waitForText ("connection " + std::to_string (n) + " opened"); }

    /** SIGINT, which under Wine arrives as the console's Ctrl-C. The log comes back with plain
        line ends whichever build wrote it.
    */
    RunResult stop()
    {
        process.sendSignal (SIGINT);
        auto result = process.finish();
        result.out = withoutCarriageReturns (result.out);
        return result;
    }

    ChildProcess process;

private:
    ShowsOutputOnFailure shownOnFailure { "receiver", process };
};

//==============================================================================
/** The headless host playing through the plug-in in real time once it is told to go, with the
    plug-in's link pointed at the port given.
*/
class HostProcess
{
public:
    HostProcess (const ProgramLauncher& host, const std::filesystem::path& bundle, int linkPort,
                 const std::vector<std::string>& arguments)
        : process (host.executable(), commandLine (host, bundle, arguments), environment (host, linkPort))
    {}

    bool waitUntilReady() { return process.waitForLine ("ready"); }
    void go() { process.writeToStdin ("go\n"); }

    ChildProcess process;

private:
    ShowsOutputOnFailure shownOnFailure { "host", process };

    static std::vector<std::string> commandLine (const ProgramLauncher& host, const std::filesystem::path& bundle,
                                                 const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all { "--plugin",   host.pathFor (bundle), "--wait-for-go",
                                       "--realtime", "--hold-ms",           "300" };
        all.insert (all.end(), arguments.begin(), arguments.end());
        return host.commandLine (all);
    }

    static ChildProcess::Environment environment (const ProgramLauncher& host, int linkPort)
    {
        auto all = host.environment;
        all["TAMBRELLO_LINK_PORT"] = std::to_string (linkPort);
        return all;
    }
};
