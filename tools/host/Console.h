#pragma once

#include <juce_core/juce_core.h>

/** The host's output: report lines on stdout, errors on stderr, each line flushed at once so that
    a parent process reading a pipe sees it without delay. Any thread.
*/
namespace Console
{
    void printLine (const juce::String& line);

    /** One line on stderr, prefixed with the program name. */
    void printError (const juce::String& message);
}
