#include "CompareCommand.h"
#include "Console.h"
#include "HostOptions.h"
#include "HostSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The headless host as a JUCE application: JUCE then owns the message loop, as a DAW's user
    interface thread would, and a later editor window can open without further set-up. With no
    display, JUCE's windowing simply stays unavailable and the audio work goes on.
*/
class HostApplication : public juce::JUCEApplication
{
public:
    HostApplication() = default;

    const juce::String getApplicationName() override { return "tambrello-host"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // The parsed array keeps arguments with spaces whole; the single string would not.
        const auto commandLine = CommandLine::parse (getCommandLineParameterArray());

        switch (commandLine.kind)
        {
            case CommandLine::Kind::help: Console::printLine (CommandLine::getUsage()); return finishWith (0);

            case CommandLine::Kind::compare:
                return finishWith (runCompareCommand (commandLine.compareFirst, commandLine.compareSecond));

            case CommandLine::Kind::error: Console::printError (commandLine.error); return finishWith (2);

            case CommandLine::Kind::run:
                // Anything that ends the loop before the run does (such as Ctrl-C) is a failure.
                setApplicationReturnValue (1);
                session = std::make_unique<HostSession> (commandLine.options,
                                                         [this] (int exitCode) { finishWith (exitCode); });
                session->start();
                return;
        }
    }

    void shutdown() override { session.reset(); }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    void finishWith (int exitCode)
    {
        setApplicationReturnValue (exitCode);
        quit();
    }

    std::unique_ptr<HostSession> session;
};

START_JUCE_APPLICATION (HostApplication)
