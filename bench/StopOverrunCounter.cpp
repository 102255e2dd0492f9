/*
 * Counts a message once if it reports a stop overrun or a forced kill, then echoes it.
 */
#include "bench/StopOverrunCounter.h"

#include "link/ThreadStopping.h"

#include <iostream>

void StopOverrunCounter::logMessage (const juce::String& message)
{
    if (message.contains (ThreadStopping::overrunMessage) || message.contains ("killing thread by force"))
        ++numStopOverruns;

    std::cerr << message << std::endl;
}
