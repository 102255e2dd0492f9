#pragma once

#include "link/AppLink.h"
#include "link/LinkConnection.h"
#include "link/LinkConnector.h"
#include "link/LinkSender.h"

//==============================================================================
/**
    What stands behind an AppLink, one part per job:

    - the connection to the desktop application (this class's base): its socket, the reader thread
      that notices a loss, and the callbacks it delivers on the message thread;
    - the sender: the ring the audio thread writes frames into, and the queue thread that sends them;
    - the connector: the worker that connects, and connects again after every loss.
*/
class AppLink::Pimpl : public LinkConnection
{
public:
    static constexpr int disconnectTimeoutMs = 500;

    /** Allocates the sender's ring and starts connecting at once; start() starts sending. */
    Pimpl (int sampleRate, int maxBlockSamples, int portNumber);

    /** Stops the queue thread first (within LinkSender::stopTimeoutMs), then closes the connection
        and stops its worker.
    */
    ~Pimpl() override;

    /** Starts the queue thread. */
    void start() { sender.start(); }

    /** See AppLink::push. Audio thread. */
    void push (const juce::AudioBuffer<float>& block, int numChannels) noexcept { sender.push (block, numChannels); }

    int getNumQueued() const noexcept { return sender.getNumQueued(); }
    int getNumLossesHandled() const noexcept { return connector.getNumLossesHandled(); }

    //==============================================================================
    void connectionMade() override;
    void connectionLost() override;

private:
    LinkSender sender;
    LinkConnector connector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pimpl)
};
