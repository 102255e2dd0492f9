#pragma once

#include "tools/bench/LinklessProcessor.h"
#include "tools/bench/RawSender.h"

#include <memory>

//==============================================================================
/**
    The linkless processor with a reference link: every instance streams its blocks through a
    RawSender of its own, one sender thread per instance and one eventfd write per block. What a
    plug-in that gives each instance its own thread costs at the least, against which the link's
    cost with many instances streaming is held.

    Threads: processBlock on the driving (audio) thread; everything else on the message thread.
*/
class ReferenceLinkProcessor : public LinklessProcessor
{
public:
    explicit ReferenceLinkProcessor (int portToSendTo) : port (portToSendTo) {}

    /** Builds the sender for this rate and block size, connected to the port. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override
    {
        sender = std::make_unique<RawSender> (port, (int) sampleRate, maximumExpectedSamplesPerBlock);
    }

    void releaseResources() override { sender.reset(); }

    /** Hands the block to the sender, then clears the channels as the linkless processor does. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (sender != nullptr)
            sender->push (buffer);

        LinklessProcessor::processBlock (buffer, midi);
    }
    using LinklessProcessor::processBlock;

    bool isConnected() const noexcept { return sender != nullptr && sender->isConnected(); }

private:
    const int port;
    std::unique_ptr<RawSender> sender;
};
