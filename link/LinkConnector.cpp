#include "link/LinkConnector.h"

LinkConnector::LinkConnector (LinkConnection& connectionToKeep, juce::String hostName, int portNumber)
    : connection (connectionToKeep), host (std::move (hostName)), port (portNumber)
{}

LinkConnector::~LinkConnector()
{
    shutDown();
    stopWorker();
}

void LinkConnector::start() { startNewWorker (0); }

void LinkConnector::connectionMade() { stopWorker(); }

void LinkConnector::connectionLost (const LinkConnection::LossReport& loss)
{
    // A connection that whatever holds the port refused at once counts as a failed attempt, so
    // that a program other than the desktop application is not hammered with connections; the
    // application going away reconnects at once.
    int pause = 0;

    {
        const juce::ScopedLock sl (workerLock);
        pause = backOff.pauseAfterLoss (loss);
    }

    startNewWorker (pause);
    ++lossesHandled;
}

void LinkConnector::shutDown()
{
    const juce::ScopedLock sl (workerLock);
    shuttingDown = true;

    if (connectWorker != nullptr)
    {
        connectWorker->signalThreadShouldExit();
        connectWorker->notify(); // a worker asleep behind another link's attempter ends at once
    }
}

void LinkConnector::stopWorker()
{
    const juce::ScopedLock sl (workerLock);
    connectWorker.reset();
}

void LinkConnector::startNewWorker (int millisecondsBeforeFirstAttempt)
{
    const juce::ScopedLock sl (workerLock);

    if (shuttingDown)
        return;

    // The old worker (if any) is stopped before the new one starts, so at most one tries at a time.
    connectWorker.reset();
    connectWorker = std::make_unique<WorkerThread> (connection, host, port, millisecondsBeforeFirstAttempt);
    connectWorker->startThread();
}
