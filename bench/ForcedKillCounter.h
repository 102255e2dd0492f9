#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

//==============================================================================
/**
    The JUCE logger for the benchmark run: it echoes what JUCE logs to stderr and counts the threads
    killed by force (JUCE logs "!! killing thread by force !!" when a stopThread time-out runs out).
*/
class ForcedKillCounter  : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override;

    int getNumForcedKills() const noexcept      { return numForcedKills.load(); }

private:
    std::atomic<int> numForcedKills { 0 };
};
