#include "link/EnginePoller.h"

#include "link/LinkEngine.h"
#include "link/ThreadStopping.h"

#include <cmath>
#include <map>

namespace
{
    // Resolved through the system resolver, so both the IPv6 and the IPv4 loopback are tried.
    const char* const loopbackHostName = "localhost";

    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    /** The wait until the earlier of the current limit and dueMs (negative: none yet). */
    int earlierLimit (int currentMs, double dueMs, double nowMs)
    {
        const auto untilDue = (int) juce::jmax (0.0, std::ceil (dueMs - nowMs));
        return currentMs < 0 ? untilDue : juce::jmin (currentMs, untilDue);
    }
}

EnginePoller::EnginePoller (LinkEngine& engineToServe) : juce::Thread (threadName), engine (engineToServe)
{
    addListener (this);
}

EnginePoller::~EnginePoller()
{
    stop (LinkEngine::pollingStopTimeoutMs);
    removeListener (this);
}

void EnginePoller::stop (int timeoutMs) { ThreadStopping::stopWithoutKilling (*this, timeoutMs); }

void EnginePoller::exitSignalSent() { engine.wakePoller(); }

//==============================================================================
void EnginePoller::run()
{
    while (! threadShouldExit())
    {
        // Resolved once for the engine's life (again only while the name resolves to nothing):
        // while the application is absent, the port is tried every 300 ms, and the answer does
        // not change between two attempts. Outside the lock: the resolver may take its time.
        if (addresses.isEmpty())
            addresses = SocketCalls::resolveAddresses (loopbackHostName);

        const auto timeoutMs = prepareWait (now());

        if (! SocketCalls::waitForAny (waited, timeoutMs))
            wait (10); // an error of the wait itself: do not spin

        engine.pollerWakeUp.drain();
        handleWhatIsReady (now());

        // Outside the lock: the last holder of a removed link closes its sockets here.
        polled.clear();
    }
}

int EnginePoller::prepareWait (double nowMs)
{
    waited.clear();
    waited.push_back ({ engine.pollerWakeUp.getHandle(), true, false });
    auto timeoutMs = -1;

    const juce::ScopedLock sl (engine.lock);

    chooseAttempters (nowMs);
    startDueAttempts (nowMs);

    for (const auto& link : engine.links)
    {
        const auto& c = link->connecting;

        switch (c.phase)
        {
            case Phase::up:
                waited.push_back ({ link->getHandle(), true, link->isStalled() });
                polled.push_back (link);
                break;

            case Phase::attempting:
                waited.push_back ({ c.attemptHandle, false, true });
                polled.push_back (link);
                timeoutMs = earlierLimit (timeoutMs, c.attemptDeadlineMs, nowMs);
                break;

            case Phase::waiting:
                if (c.readyAtMs > nowMs)
                    timeoutMs = earlierLimit (timeoutMs, c.readyAtMs, nowMs);
                else if (c.isPortsAttempter)
                    timeoutMs = earlierLimit (timeoutMs, c.nextAttemptMs, nowMs);
                break;

            case Phase::lost: break;
        }
    }

    return timeoutMs;
}

void EnginePoller::handleWhatIsReady (double nowMs)
{
    const juce::ScopedLock sl (engine.lock);

    for (size_t i = 0; i < polled.size(); ++i)
    {
        auto& link = *polled[i];
        const auto& socket = waited[i + 1];

        if (link.removed)
            continue;

        if (link.connecting.phase == Phase::up && socket.handle == link.getHandle())
            handleConnection (link, socket);
        else if (link.connecting.phase == Phase::attempting && socket.handle == link.connecting.attemptHandle)
            handleAttempt (link, socket, nowMs);
    }
}

void EnginePoller::handleConnection (LinkState& link, const SocketCalls::Waited& socket)
{
    if ((socket.readable || socket.failed) && ! link.readIncoming())
    {
        link.connecting.phase = Phase::lost;
        link.loseConnection();
        engine.wakeSender(); // to drop what still waits for the connection that went
        return;
    }

    if (socket.writable && link.isStalled())
    {
        link.endStall();
        engine.wakeSender();
    }
}

void EnginePoller::handleAttempt (LinkState& link, const SocketCalls::Waited& socket, double nowMs)
{
    auto& c = link.connecting;
    const auto ready = socket.writable || socket.failed;

    if (! ready && nowMs < c.attemptDeadlineMs)
        return;

    const auto handle = c.attemptHandle;
    c.attemptHandle = SocketCalls::noHandle;

    if (ready && completeConnection (link, handle))
        return;

    if (! ready)
        SocketCalls::close (handle);

    ++c.addressIndex;
    tryNextAddress (link, nowMs);
}

//==============================================================================
bool EnginePoller::isCandidate (const LinkState& link, double nowMs) noexcept
{
    const auto& c = link.connecting;
    return (c.phase == Phase::waiting || c.phase == Phase::attempting) && c.readyAtMs <= nowMs;
}

void EnginePoller::chooseAttempters (double nowMs)
{
    // A port whose attempter went (connected or removed) gets the link that has waited longest,
    // which tries at once.
    std::map<int, LinkState*> attempterOf, longestWaiting;

    for (const auto& link : engine.links)
    {
        if (! isCandidate (*link, nowMs))
            continue;

        if (link->connecting.isPortsAttempter)
            attempterOf[link->port] = link.get();

        auto& longest = longestWaiting[link->port];

        if (longest == nullptr || link->connecting.waitingSinceMs < longest->connecting.waitingSinceMs)
            longest = link.get();
    }

    for (const auto& [port, link] : longestWaiting)
    {
        if (attempterOf.count (port) == 0)
        {
            link->connecting.isPortsAttempter = true;
            link->connecting.nextAttemptMs = nowMs;
        }
    }
}

void EnginePoller::startDueAttempts (double nowMs)
{
    for (const auto& link : engine.links)
    {
        auto& c = link->connecting;

        if (c.phase != Phase::waiting || c.readyAtMs > nowMs)
            continue;

        if (c.mayAttemptOnce || (c.isPortsAttempter && c.nextAttemptMs <= nowMs))
            startAttempt (*link, nowMs);
    }
}

void EnginePoller::startAttempt (LinkState& link, double nowMs)
{
    link.connecting.mayAttemptOnce = false;
    link.connecting.addressIndex = 0;
    tryNextAddress (link, nowMs);
}

void EnginePoller::tryNextAddress (LinkState& link, double nowMs)
{
    auto& c = link.connecting;

    for (; c.addressIndex < addresses.size(); ++c.addressIndex)
    {
        auto handle = SocketCalls::noHandle;

        switch (SocketCalls::startConnect (addresses[c.addressIndex], link.port, handle))
        {
            case SocketCalls::ConnectStart::failed: break;

            case SocketCalls::ConnectStart::connected:
                if (completeConnection (link, handle))
                    return;

                break;

            case SocketCalls::ConnectStart::inProgress:
                c.phase = Phase::attempting;
                c.attemptHandle = handle;
                c.attemptDeadlineMs = nowMs + connectTimeoutMs;
                return;
        }
    }

    // Every address failed: the port's attempter tries again after the pause; a link that was
    // released by another's success waits behind the attempter again.
    c.phase = Phase::waiting;
    c.nextAttemptMs = nowMs + pauseBetweenAttemptsMs;
}

bool EnginePoller::completeConnection (LinkState& link, int handle)
{
    // A socket connected to itself would hold the port the desktop application wants.
    if (! SocketCalls::finishConnect (handle) || SocketCalls::isConnectedToItself (handle))
    {
        SocketCalls::close (handle);
        return false;
    }

    SocketCalls::prepareConnected (handle);

    auto& c = link.connecting;
    c.phase = Phase::up;
    c.isPortsAttempter = false;
    link.install (handle);

    releaseWaitingLinksOfPort (link.port, now());
    return true;
}

void EnginePoller::releaseWaitingLinksOfPort (int port, double nowMs)
{
    // Something listens now: every waiting link tries at once, rather than one pause after
    // another, each behind the next attempter.
    for (const auto& other : engine.links)
        if (other->port == port && other->connecting.phase == Phase::waiting && other->connecting.readyAtMs <= nowMs)
            other->connecting.mayAttemptOnce = true;

    engine.wakePoller();
}
