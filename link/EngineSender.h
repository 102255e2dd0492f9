#pragma once

#include "link/LinkState.h"
#include "link/QueueWakeUp.h"

#include <atomic>
#include <memory>
#include <vector>

class LinkEngine;

//==============================================================================
/**
    The engine's sending thread, "Tambrello link": sleeps until a frame waits in a link that is
    not stalled, then sends what waits in every link, each with writes that never block
    (LinkState::sendWhatWaits), and sleeps again. A link whose socket takes no more is left to the
    polling thread until it is writable; the others go on.

    It starts at priority 7 (QueueThreadScheduling) and lowers itself below the thread that feeds
    each link, once that has pushed its first block, so it never outranks any of them.
*/
class EngineSender : public juce::Thread, private juce::Thread::Listener
{
public:
    static constexpr const char* threadName = "Tambrello link";

    explicit EngineSender (LinkEngine& engineToServe);
    ~EngineSender() override;

    void start();
    void stop (int timeoutMs);

    /** Any thread: wakes the thread if it sleeps. */
    void wake() noexcept { wakeUp.wakeIfAsleep(); }

    /** Any thread: the version of the engine's list of links that this thread has let go of every
        link removed before (see LinkEngine::remove).
    */
    juce::uint32 getVersionLetGo() const noexcept { return versionLetGo.load(); }

private:
    void run() override;
    void exitSignalSent() override { wakeUp.wakeIfAsleep(); }

    void waitForWork();
    bool hasWork() const noexcept;
    void sendEverywhere();
    void refreshLinks();

    LinkEngine& engine;
    QueueWakeUp wakeUp;

    // The sending thread's own copy of the engine's list.
    std::vector<std::shared_ptr<LinkState>> links;
    juce::uint32 linksVersion = ~0u;
    std::atomic<juce::uint32> versionLetGo { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineSender)
};
