#pragma once

#include "link/LinkConnection.h"
#include "link/SharedAttempts.h"

//==============================================================================
/**
    Tries to connect a LinkConnection until it succeeds: an attempt on each address the host name
    resolves to (resolved at its first attempt), then a 300 ms pause, again and again, optionally
    after a first wait (the link's back-off after short-lived connections).

    The workers of every link in the process share their port (SharedAttempts): while another
    worker is trying it, this one sleeps until that worker connects, when it tries at once, or
    stops trying, when this one may take over. The waits and the attempts end early when the
    thread is asked to stop, so deleting a worker (which stops it with a 200 ms time-out, and is
    never killed: see ThreadStopping) is quick, and never waits out a back-off.

    Created, started and deleted by the link's connector, under its lock: first on the thread that
    builds the link, then on JUCE's message thread, where the connection reports a loss or a made
    connection.
*/
class WorkerThread : public juce::Thread
{
public:
    static constexpr int connectTimeoutMs = 100;
    static constexpr int pauseBetweenAttemptsMs = 300;
    static constexpr int stopTimeoutMs = 200;

    WorkerThread (LinkConnection& connectionToConnect, juce::String hostName, int portNumber,
                  int millisecondsBeforeFirstAttempt = 0,
                  SharedAttempts& attemptsToShare = SharedAttempts::forThisProcess());
    ~WorkerThread() override;

    void run() override;

private:
    LinkConnection* connection;
    const juce::String host;
    const int port;
    const int firstAttemptDelayMs;
    SharedAttempts& sharedAttempts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkerThread)
};
