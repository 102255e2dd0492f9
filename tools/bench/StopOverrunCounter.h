#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

//==============================================================================
/**
    The JUCE logger for the benchmark run: it echoes what JUCE logs to stderr and counts the thread
    stops that outlasted their time-outs (the link logs each one, and waits for the thread; JUCE
    logs "!! killing thread by force !!" when a stopThread of its own runs out).
*/
class StopOverrunCounter : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override;

    int getNumStopOverruns() const noexcept { return numStopOverruns.load(); }

private:
    std::atomic<int> numStopOverruns { 0 };
};
