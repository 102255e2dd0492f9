/*
 * Ends a thread by signalling it and waiting in two stages: a bounded wait, then an unlimited one
 * that is timed and logged.
 */
#include "link/ThreadStopping.h"

bool ThreadStopping::stopWithoutKilling (juce::Thread& thread, int timeoutMs)
{
    // The flag goes up before the notify, so a woken thread finds it set.
    thread.signalThreadShouldExit();
    thread.notify();

    if (thread.waitForThreadToExit (timeoutMs))
        return true;

    const auto overrunStart = juce::Time::getMillisecondCounterHiRes();
    thread.waitForThreadToExit (-1);
    const auto overrunMs = juce::Time::getMillisecondCounterHiRes() - overrunStart;

    juce::Logger::writeToLog ("\"" + thread.getThreadName() + "\" " + overrunMessage + " of " + juce::String (timeoutMs)
                              + " ms by " + juce::String (overrunMs, 1) + " ms; waited for rather than killed");
    return false;
}
