#include "tools/bench/StopOverrunCounter.h"

#include <iostream>

void StopOverrunCounter::logMessage (const juce::String& message)
{
    // The words of the line the link logs for a stop that outlasted its time-out, and of JUCE's
    // when its own stopThread runs out and kills a thread.
    if (message.contains ("outlasted its stop time-out") || message.contains ("killing thread by force"))
        ++numStopOverruns;

    std::cerr << message << std::endl;
}
