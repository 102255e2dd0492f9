#include "link/LinkEngine.h"

#include <algorithm>
#include <mutex>

namespace
{
    // At namespace scope, not in a function: the engine itself lives only as long as the links
    // that hold it, and these two outlive every link of a module that is being unloaded.
    std::mutex runningEngineLock;
    std::weak_ptr<LinkEngine> runningEngine; // guarded by runningEngineLock
    std::atomic<int> numEngines { 0 };
}

std::shared_ptr<LinkEngine> LinkEngine::acquire()
{
    const std::lock_guard<std::mutex> guard (runningEngineLock);

    if (auto engine = runningEngine.lock())
        return engine;

    std::shared_ptr<LinkEngine> engine (new LinkEngine());
    runningEngine = engine;
    return engine;
}

int LinkEngine::getNumEngines() noexcept { return numEngines.load(); }

LinkEngine::LinkEngine()
{
    ++numEngines;
    sender.start();
    poller.start();
}

LinkEngine::~LinkEngine()
{
    // The sending thread first: the polling thread may still hand it a link.
    sender.stop (sendingStopTimeoutMs);
    poller.stop (pollingStopTimeoutMs);
    --numEngines;
}

//==============================================================================
void LinkEngine::add (std::shared_ptr<LinkState> link)
{
    {
        const juce::ScopedLock sl (lock);
        links.push_back (std::move (link));
        ++linksVersion;
    }

    wakePoller();
    wakeSender();
}

void LinkEngine::remove (const std::shared_ptr<LinkState>& link)
{
    juce::uint32 removedInVersion = 0, pollerRound = 0;

    {
        const juce::ScopedLock sl (lock);
        link->removed = true;
        poller.forget (*link);
        links.erase (std::remove (links.begin(), links.end(), link), links.end());
        removedInVersion = ++linksVersion;
        pollerRound = poller.getNumRoundsBegun();
    }

    link->closeForRemoval();
    wakePoller();
    wakeSender();

    // Both threads let go of the link within a round, which never waits for the network: then the
    // caller's reference is the last, and the ring and the socket go here rather than on the
    // sending thread. A machine that stalls them past the time-out leaves that to them.
    const auto lettingGo = [&] {
        return sender.getVersionLetGo() - removedInVersion < 0x80000000u
               && poller.getNumRoundsEnded() - pollerRound < 0x80000000u;
    };

    // A round takes microseconds: a few turns of the processor first, then millisecond naps.
    for (auto turns = 0; ! lettingGo() && turns < 100; ++turns)
        juce::Thread::yield();

    for (auto waitedMs = 0; ! lettingGo() && waitedMs < letGoTimeoutMs; ++waitedMs)
        juce::Thread::sleep (1);
}

void LinkEngine::reconnectAfter (LinkState& link, int pauseMs)
{
    {
        const juce::ScopedLock sl (lock);
        auto& c = link.connecting;

        if (link.removed || c.phase != LinkState::Connecting::Phase::lost)
            return;

        const auto nowMs = juce::Time::getMillisecondCounterHiRes();
        c.phase = LinkState::Connecting::Phase::waiting;
        c.readyAtMs = nowMs + pauseMs;
        c.nextAttemptMs = c.readyAtMs;
    }

    wakePoller();
}

bool LinkEngine::copyLinksIfChanged (juce::uint32& version, Links& copy) const
{
    const juce::ScopedLock sl (lock);
    const auto current = linksVersion.load();

    if (current == version)
        return false;

    copy = links;
    version = current;
    return true;
}
