#pragma once

#include "link/LinkState.h"
#include "link/SocketCalls.h"

#include <memory>
#include <vector>

class LinkEngine;

//==============================================================================
/**
    The engine's polling thread, "Tambrello read": one wait over every link's socket, its connect
    in progress, and the engine's wake-up.

    - Connecting: a non-blocking connect to each address the loopback host name resolves to, each
      allowed connectTimeoutMs, then a pause of pauseBetweenAttemptsMs. The links of a port share
      their attempts: one of them (the port's attempter) tries at that pace for all, the others
      wait; when it connects, something listens now, and every waiting link tries at once; when
      it goes, the link that has waited longest takes over. While nobody listens, a process makes
      one attempt per pause, whatever the number of instances.
    - Reading: everything a peer sends is read and followed through its framing, only to notice a
      loss: the peer closed the connection, broke the framing, or the socket failed. The loss is
      reported on the message thread, which allows the next attempt (after the back-off).
    - Stalls: a link whose socket took no more is watched until it is writable, then handed back to
      the sending thread.

    It keeps normal scheduling: a peer that floods the link with bytes must not keep a real-time
    thread busy.
*/
class EnginePoller : public juce::Thread, private juce::Thread::Listener
{
public:
    static constexpr const char* threadName = "Tambrello read"; // within the 15 characters Linux keeps
    static constexpr int connectTimeoutMs = 100;
    static constexpr int pauseBetweenAttemptsMs = 300;

    explicit EnginePoller (LinkEngine& engineToServe);
    ~EnginePoller() override;

    void start() { startThread(); }
    void stop (int timeoutMs);

private:
    using Phase = LinkState::Connecting::Phase;

    void run() override;
    void exitSignalSent() override;

    int prepareWait (double nowMs);
    void handleWhatIsReady (double nowMs);
    void handleConnection (LinkState& link, const SocketCalls::Waited& socket);
    void handleAttempt (LinkState& link, const SocketCalls::Waited& socket, double nowMs);

    void chooseAttempters (double nowMs);
    void startDueAttempts (double nowMs);
    void startAttempt (LinkState& link, double nowMs);
    void tryNextAddress (LinkState& link, double nowMs);
    bool completeConnection (LinkState& link, int handle);
    void releaseWaitingLinksOfPort (int port, double nowMs);

    static bool isCandidate (const LinkState& link, double nowMs) noexcept;

    LinkEngine& engine;

    // The polling thread's: what it waits on (the engine's wake-up first), and for which link.
    std::vector<SocketCalls::Waited> waited;
    std::vector<std::shared_ptr<LinkState>> polled;
    juce::StringArray addresses;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnginePoller)
};
