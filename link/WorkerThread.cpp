#include "link/WorkerThread.h"

WorkerThread::WorkerThread (LinkConnection& connectionToConnect, juce::String hostName, int portNumber)
    : juce::Thread ("Connection Worker"),
      connection (&connectionToConnect),
      host (std::move (hostName)),
      port (portNumber)
{
}

WorkerThread::~WorkerThread()
{
    stopThread (stopTimeoutMs);
}

void WorkerThread::run()
{
    while (! threadShouldExit())
    {
        if (connection->connectToSocket (host, port, connectTimeoutMs))
            return;

        // A wait, unlike a sleep, ends as soon as stopThread asks.
        wait (pauseBetweenAttemptsMs);
    }
}
