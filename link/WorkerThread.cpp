#include "link/WorkerThread.h"

#include "link/SocketCalls.h"
#include "link/ThreadStopping.h"

WorkerThread::WorkerThread (LinkConnection& connectionToConnect, juce::String hostName, int portNumber,
                            int millisecondsBeforeFirstAttempt, SharedAttempts& attemptsToShare)
    : juce::Thread ("Connection Worker"),
      connection (&connectionToConnect),
      host (std::move (hostName)),
      port (portNumber),
      firstAttemptDelayMs (millisecondsBeforeFirstAttempt),
      sharedAttempts (attemptsToShare)
{}

WorkerThread::~WorkerThread() { ThreadStopping::stopWithoutKilling (*this, stopTimeoutMs); }

void WorkerThread::run()
{
    // Every wait here, unlike a sleep, ends as soon as the thread is asked to stop and notified
    // (ThreadStopping, LinkConnector::shutDown).
    if (firstAttemptDelayMs > 0)
        wait (firstAttemptDelayMs);

    // Resolved once for the worker's whole run (again only while the name resolves to nothing):
    // while the application is absent, the port is tried every 300 ms, and the answer does not
    // change between two attempts.
    juce::StringArray addresses;

    SharedAttempts::Member member (sharedAttempts, SharedAttempts::keyFor (host, port), *this);

    while (! threadShouldExit())
    {
        if (member.askForTurn (juce::Time::getMillisecondCounterHiRes()) == SharedAttempts::Turn::waitForAttempter)
        {
            // Notified when the attempter connects, or, for the longest-waiting worker, when the
            // port is left without an attempter.
            wait (sharedAttempts.getLongestWaitMs());
            continue;
        }

        if (addresses.isEmpty())
            addresses = SocketCalls::resolveAddresses (host);

        if (connection->connectToSocket (addresses, port, connectTimeoutMs))
        {
            member.noteSuccess();
            return;
        }

        wait (pauseBetweenAttemptsMs);
    }
}
