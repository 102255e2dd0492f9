#pragma once

#include "link/AppLink.h"
#include "link/LinkEngine.h"
#include "link/ReconnectBackOff.h"

#include <atomic>
#include <memory>

//==============================================================================
/**
    What stands behind an AppLink: the link's state (its ring, its socket, where it is in
    connecting), served by the process's one link engine, and the link's handling of its
    connection's callbacks on the message thread: after a loss it allows the next attempt, at
    once or after the back-off's pause (see ReconnectBackOff).
*/
class AppLink::Pimpl
{
public:
    /** Allocates the link's ring and starts connecting at once. */
    Pimpl (int sampleRate, int maxBlockSamples, int portNumber);

    /** Stops the engine serving the link: no callback runs after this, and the connection is closed.
        The last link's Pimpl ends the engine.
    */
    ~Pimpl();

    /** See AppLink::push. Audio thread. */
    void push (const juce::AudioBuffer<float>& block, int numChannels) noexcept
    {
        if (state->push (block, numChannels))
            engine->wakeSender();
    }

    bool isConnected() const noexcept { return state->isConnected(); }
    int getNumQueued() const noexcept { return state->getNumQueued(); }
    int getNumLossesHandled() const noexcept { return lossesHandled.load(); }

private:
    void connectionChanged (bool isUp);

    std::shared_ptr<LinkEngine> engine;
    std::shared_ptr<LinkState> state;
    ReconnectBackOff backOff; // message thread only
    std::atomic<int> lossesHandled { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pimpl)
};
