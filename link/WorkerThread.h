#pragma once

#include "link/LinkConnection.h"

//==============================================================================
/**
    Tries to connect a LinkConnection until it succeeds: an attempt, then a 300 ms pause, again and
    again. The pause and the attempts end early when the thread is asked to stop, so deleting a
    worker (which stops it with a 200 ms time-out) never has to kill it.

    Created, started and deleted on the message thread by the link.
*/
class WorkerThread  : public juce::Thread
{
public:
    static constexpr int connectTimeoutMs = 100;
    static constexpr int pauseBetweenAttemptsMs = 300;
    static constexpr int stopTimeoutMs = 200;

    WorkerThread (LinkConnection& connectionToConnect, juce::String hostName, int portNumber);
    ~WorkerThread() override;

    void run() override;

private:
    LinkConnection* connection;
    const juce::String host;
    const int port;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkerThread)
};
