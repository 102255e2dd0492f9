#include "link/WorkerThread.h"

#include "link/RecentAttempts.h"
#include "link/SocketCalls.h"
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

    // Resolved once for the worker's whole run (again only while the name resolves to nothing):
    // while the application is absent, every instance of the plug-in tries every 300 ms, and the
    // answer does not change between two attempts.
    juce::StringArray addresses;

    auto& attempts = RecentAttempts::forThisProcess();
    const auto attemptsKey = RecentAttempts::keyFor (host, port);

    while (! threadShouldExit())
    {
        if (attempts.claim (attemptsKey, juce::Time::getMillisecondCounterHiRes()))
        {
            if (addresses.isEmpty())
                addresses = SocketCalls::resolveAddresses (host);

            if (connection->connectToSocket (addresses, port, connectTimeoutMs))
            {
                attempts.noteSuccess (attemptsKey);
                return;
            }
        }

        // A wait, unlike a sleep, ends as soon as stopThread asks.
        wait (pauseBetweenAttemptsMs);
    }
}
