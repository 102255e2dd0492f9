#pragma once

#include "link/LinkState.h"
#include "link/PortAttempts.h"
#include "link/SocketCalls.h"

#include <atomic>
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

    /** The link is going: it no longer takes part in its port's attempts. Under the engine's lock. */
    void forget (const LinkState& link);

    /** How many connect attempts the links of this engine have started, each on every address the
        host name resolves to in turn. Any thread.
    */
    int getNumAttemptsStarted() const noexcept { return attemptsStarted.load(); }

    /** Counts of this thread's rounds (a wait and what it handles): those begun, under the engine's
        lock, and those ended, once it has let go of the links of that round. Any thread.
    */
    juce::uint32 getNumRoundsBegun() const noexcept { return roundsBegun.load(); }
    juce::uint32 getNumRoundsEnded() const noexcept { return roundsEnded.load(); }

private:
    using Phase = LinkState::Connecting::Phase;

    void run() override;
    void exitSignalSent() override;

    int prepareWait (double nowMs);
    void handleWhatIsReady (double nowMs);
    void handleConnection (LinkState& link, const SocketCalls::Waited& socket);
    void handleAttempt (LinkState& link, const SocketCalls::Waited& socket, double nowMs);

    void startDueAttempts (double nowMs);
    void startAttempt (LinkState& link, double nowMs);
    void tryNextAddress (LinkState& link, double nowMs);
    bool completeConnection (LinkState& link, int handle);

    LinkEngine& engine;

    // The polling thread's: what it waits on (the engine's wake-up first), and for which link.
    std::vector<SocketCalls::Waited> waited;
    std::vector<std::shared_ptr<LinkState>> polled;
    juce::StringArray addresses;

    PortAttempts portAttempts; // under the engine's lock
    std::atomic<int> attemptsStarted { 0 };
    std::atomic<juce::uint32> roundsBegun { 0 }, roundsEnded { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnginePoller)
};
