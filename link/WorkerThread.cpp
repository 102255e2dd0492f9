#include "link/WorkerThread.h"

#include "link/ThreadStopping.h"

WorkerThread::WorkerThread (LinkConnection& connectionToConnect, juce::String hostName, int portNumber,
                            int millisecondsBeforeFirstAttempt)
    : juce::Thread ("Connection Worker"),
      connection (&connectionToConnect),
      host (std::move (hostName)),
      port (portNumber),
      firstAttemptDelayMs (millisecondsBeforeFirstAttempt)
{
}

WorkerThread::~WorkerThread()
{
    ThreadStopping::stopWithoutKilling (*this, stopTimeoutMs);
}

void WorkerThread::run()
{
    if (firstAttemptDelayMs > 0)
        wait (firstAttemptDelayMs);

    while (! threadShouldExit())
    {
        if (connection->connectToSocket (host, port, connectTimeoutMs))
            return;

        // A wait, unlike a sleep, ends as soon as stopThread asks.
        wait (pauseBetweenAttemptsMs);
    }
}
