/*
 * Both public functions end in one helper that writes, terminates and flushes a line under a
 * shared lock, so lines from different threads cannot mix.
 */
#include "Console.h"

#include <cstdio>

namespace Console
{
    namespace
    {
        juce::CriticalSection& getLock()
        {
            // Created on first use, which C++ makes thread-safe.
            static juce::CriticalSection lock;
            return lock;
        }

        void writeLine (std::FILE* stream, const juce::String& line)
        {
            const juce::ScopedLock sl (getLock());
            std::fputs (line.toRawUTF8(), stream);
            std::fputc ('\n', stream);
            std::fflush (stream);
        }
    }

    void printLine (const juce::String& line) { writeLine (stdout, line); }

    void printError (const juce::String& message) { writeLine (stderr, "tambrello-host: " + message); }
}
