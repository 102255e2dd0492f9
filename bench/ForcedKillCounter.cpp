/*
 * Matches JUCE's log messages by their text and echoes each to stderr.
 */
#include "bench/ForcedKillCounter.h"

#include <iostream>

void ForcedKillCounter::logMessage (const juce::String& message)
{
    if (message.contains ("killing thread by force"))
        ++numForcedKills;

    std::cerr << message << std::endl;
}
