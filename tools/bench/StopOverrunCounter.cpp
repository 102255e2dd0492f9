/*
 * Every logged message reaches stderr, whether or not it counts as an overrun.
 */
#include "tools/bench/StopOverrunCounter.h"

#include "link/ThreadStopping.h"

#include <iostream>

void StopOverrunCounter::logMessage (const juce::String& message)
{
    if (ThreadStopping::reportsOverrun (message))
        ++numStopOverruns;

    std::cerr << message << std::endl;
}
