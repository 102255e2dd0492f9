#include "TestLog.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>

int main (int argc, char** argv)
{
    // Writes to a peer that has gone must not kill the process: keep SIGPIPE at its default
    // disposition so that any write that would raise it fails the run loudly.
    std::signal (SIGPIPE, SIG_DFL);

    ::testing::InitGoogleTest (&argc, argv);

    // One message manager for the whole run, on this thread, which the tests use as the
    // message thread.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Logger::setCurrentLogger (&TestLog::getInstance());

    const auto result = RUN_ALL_TESTS();
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
