#pragma once

#include "link/LinkConnection.h"
#include "link/ReconnectBackOff.h"
#include "link/WorkerThread.h"

#include <atomic>
#include <memory>

//==============================================================================
/**
    Keeps a connection trying to connect whenever it is down: one WorkerThread ("Connection
    Worker") at a time, started at once and again after every loss (after a pause when the loss
    looked like a refusal, see ReconnectBackOff), and deleted once the connection is made.

    The connection's callbacks reach it on JUCE's message thread, which inside a Linux VST3 host is
    not always the thread that builds and destroys the link (until an editor attaches to the host's
    run loop, JUCE services its messages on a thread of its own), so the worker is guarded by a lock
    of its own.
*/
class LinkConnector
{
public:
    LinkConnector (LinkConnection& connectionToKeep, juce::String hostName, int portNumber);

    /** Stops the worker, if there is one, within its stop time-out. */
    ~LinkConnector();

    /** Starts the first worker, without a pause. */
    void start();

    /** The connection is up: the worker has returned from its last attempt, or is about to. */
    void connectionMade();

    /** A connection that was up has been lost: a new worker starts, after the back-off's pause. */
    void connectionLost (const LinkConnection::LossReport& loss);

    /** From now on no worker starts, and the current one is asked to stop, so that it installs no
        connection behind a disconnect. Any thread.
    */
    void shutDown();

    /** Deletes the worker, if there is one. */
    void stopWorker();

    /** How many losses have been handled, each by starting a new worker. Any thread. */
    int getNumLossesHandled() const noexcept { return lossesHandled.load(); }

private:
    void startNewWorker (int millisecondsBeforeFirstAttempt);

    LinkConnection& connection;
    const juce::String host;
    const int port;

    juce::CriticalSection workerLock;
    std::unique_ptr<WorkerThread> connectWorker; // guarded by workerLock
    bool shuttingDown = false;                   // guarded by workerLock
    ReconnectBackOff backOff;                    // guarded by workerLock
    std::atomic<int> lossesHandled { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkConnector)
};
