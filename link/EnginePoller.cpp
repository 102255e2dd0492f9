#include "link/EnginePoller.h"

#include "link/LinkEngine.h"
#include "link/ThreadStopping.h"

#include <cmath>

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
        ++roundsEnded;
    }
}

int EnginePoller::prepareWait (double nowMs)
{
    waited.clear();
    waited.push_back ({ engine.pollerWakeUp.getHandle(), true, false });
    auto timeoutMs = -1;

    const juce::ScopedLock sl (engine.lock);
    ++roundsBegun;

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
                // A link waiting for its turn at the port is looked at again when the port's
                // attempter connects or leaves, which wakes this thread.
                if (juce::jmax (c.readyAtMs, c.nextAttemptMs) > nowMs)
                    timeoutMs = earlierLimit (timeoutMs, juce::jmax (c.readyAtMs, c.nextAttemptMs), nowMs);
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
void EnginePoller::forget (const LinkState& link)
{
    if (! portAttempts.leave (link.port, &link).empty())
        engine.wakePoller();
}

void EnginePoller::startDueAttempts (double nowMs)
{
    for (const auto& link : engine.links)
    {
        const auto& c = link->connecting;

        if (c.phase != Phase::waiting || juce::jmax (c.readyAtMs, c.nextAttemptMs) > nowMs)
            continue;

        if (portAttempts.askForTurn (link->port, link.get()) == PortAttempts::Turn::attempt)
            startAttempt (*link, nowMs);
    }
}

void EnginePoller::startAttempt (LinkState& link, double nowMs)
{
    ++attemptsStarted;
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
    // let through by another's success asks again then, and waits behind the attempter.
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

    link.connecting.phase = Phase::up;
    link.install (handle);

    // Something listens now: the links waiting behind this one may try once at once.
    portAttempts.noteSuccess (link.port, &link);
    portAttempts.leave (link.port, &link);
    engine.wakePoller();
    return true;
}
