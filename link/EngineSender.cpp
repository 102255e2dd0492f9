#include "link/EngineSender.h"

#include "link/LinkEngine.h"
#include "link/ThreadStopping.h"

EngineSender::EngineSender (LinkEngine& engineToServe) : juce::Thread (threadName), engine (engineToServe)
{
    // A request to stop must wake the thread from its sleep, which is not the framework's wait.
    addListener (this);
}

EngineSender::~EngineSender()
{
    stop (LinkEngine::sendingStopTimeoutMs);
    removeListener (this);
}

void EngineSender::start()
{
    // Real-time where the process may, above normal otherwise; lowered below the threads that feed
    // it once they have pushed their first blocks.
    QueueThreadScheduling::start (*this);
}

void EngineSender::stop (int timeoutMs) { ThreadStopping::stopWithoutKilling (*this, timeoutMs); }

void EngineSender::run()
{
    while (! threadShouldExit())
    {
        waitForWork();
        refreshLinks();
        sendEverywhere();
    }

    links.clear();
}

/** Sleeps unless frames are waiting or a stop was asked for. A frame committed before the sleep is
    announced is seen here; one committed after it sees the announcement and wakes the thread.
    While the thread sends, pushes find it awake and cost no system call.
*/
void EngineSender::waitForWork()
{
    wakeUp.announceSleep();

    if (! hasWork() && ! threadShouldExit())
        wakeUp.sleep();

    wakeUp.endSleep();
}

bool EngineSender::hasWork() const noexcept
{
    if (engine.linksChangedSince (linksVersion))
        return true;

    for (const auto& link : links)
        if (link->hasWorkForSender())
            return true;

    return false;
}

void EngineSender::sendEverywhere()
{
    auto anyStalled = false;

    for (const auto& link : links)
    {
        if (link->isStalled())
            continue;

        // Before the link's first frame is sent: from then on this thread never outranks the
        // thread that feeds it.
        QueueThreadScheduling::FeederIdentity feeder {};

        if (link->takeFeederToFollow (feeder))
            QueueThreadScheduling::followFeeder (feeder);

        if (link->sendWhatWaits() == LinkState::Sent::stalled)
            anyStalled = true;
    }

    // The polling thread waits for the stalled sockets to take more.
    if (anyStalled)
        engine.wakePoller();
}

void EngineSender::refreshLinks()
{
    if (! engine.linksChangedSince (linksVersion))
        return;

    {
        std::vector<std::shared_ptr<LinkState>> copy;

        if (engine.copyLinksIfChanged (linksVersion, copy))
            std::swap (links, copy);

        // The old copy goes here, outside the engine's lock.
    }

    versionLetGo.store (linksVersion);
}
