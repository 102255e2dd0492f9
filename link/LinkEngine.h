#pragma once

#include "link/EnginePoller.h"
#include "link/EngineSender.h"
#include "link/LinkState.h"

#include <atomic>
#include <memory>
#include <vector>

//==============================================================================
/**
    The one link engine of the process: two threads that serve every link, however many
    instances of the plug-in the host loads.

    - The sending thread "Tambrello link" (EngineSender) sleeps until an audio thread has pushed
      a frame, then sends what waits in every link's ring with writes that never block. It runs
      at priority 7 and never above any thread that feeds it (QueueThreadScheduling).
    - The polling thread "Tambrello read" (EnginePoller) waits on every link's socket at once: it
      connects (one attempter per port, a 300 ms pause between attempts), reads what each peer
      sends to notice a loss or broken framing, and hands a stalled link back to the sending
      thread once its socket is writable.

    The audio thread wakes the sending thread with one futex call (WaitOnAddress's wake on
    Windows), and only while it sleeps: the links pushed in one period cost about one wake-up in
    all. The polling thread cannot sleep on that word and wait on sockets at once, and a wake-up
    it could wait on (a pipe, an event) would cost the audio thread a system call of another
    kind and a lock on Windows; so the two jobs have a thread each.

    Created with the first link (acquire) and ended with the last: when no link is alive, no
    thread of the engine is. The engine is held only by the links' handles; nothing of it lives in
    a static that could outlast the module.

    Thread-safe: links are added and removed on the threads that build and destroy them; the list
    is guarded by a lock of its own, which the audio thread never takes.
*/
class LinkEngine
{
public:
    static constexpr int sendingStopTimeoutMs = 300;
    static constexpr int pollingStopTimeoutMs = 500;

    /** The longest remove() waits for the engine's threads to let go of a link. */
    static constexpr int letGoTimeoutMs = 300;

    /** The running engine, or a new one started now. */
    static std::shared_ptr<LinkEngine> acquire();

    /** Stops both threads (within their time-outs, unless the machine stalls them). */
    ~LinkEngine();

    /** How many engines exist in this process now (one, or none; two for a moment when the last
        link of one goes as the first of the next is built). Any thread.
    */
    static int getNumEngines() noexcept;

    //==============================================================================
    /** Starts serving the link: connecting at once. */
    void add (std::shared_ptr<LinkState> link);

    /** Stops serving the link: no callback of it runs from now on, its peer sees the connection
        end, and the engine's threads let go of it (within a round of theirs, which never waits for
        the network; at most letGoTimeoutMs), so that the caller's reference is normally the last.
    */
    void remove (const std::shared_ptr<LinkState>& link);

    /** After the message thread has handled a loss: the next attempt may start pauseMs from now. */
    void reconnectAfter (LinkState& link, int pauseMs);

    /** Audio thread: wakes the sending thread if it sleeps. At most one system call, none if it
        is awake or already woken.
    */
    void wakeSender() noexcept { sender.wake(); }

    /** How many connect attempts this engine has started (see EnginePoller). Any thread. */
    int getNumAttemptsStarted() const noexcept { return poller.getNumAttemptsStarted(); }

private:
    friend class EngineSender;
    friend class EnginePoller;

    LinkEngine();

    using Links = std::vector<std::shared_ptr<LinkState>>;

    /** The links, if they changed since the version given (which is updated). */
    bool copyLinksIfChanged (juce::uint32& version, Links& copy) const;
    bool linksChangedSince (juce::uint32 version) const noexcept { return linksVersion.load() != version; }
    void wakePoller() noexcept { pollerWakeUp.wake(); }

    mutable juce::CriticalSection lock;
    Links links; // guarded by lock
    std::atomic<juce::uint32> linksVersion { 0 };

    SocketCalls::WakeUpHandle pollerWakeUp;
    EngineSender sender { *this };
    EnginePoller poller { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkEngine)
};
