#pragma once

#include "tools/bench/ThreadWithQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

//==============================================================================
/**
    The least a link of this design can do, for comparison: the same queue and thread as the link,
    whose per-item operation writes the same frame (header, audio message) with one send() on a
    plain blocking TCP socket (TCP_NODELAY) to 127.0.0.1. No connection worker, no reader thread, no
    locks around the socket. Whatever the link costs beyond this is the link's own.
*/
class RawSenderQueue : public ThreadWithQueue<juce::AudioBuffer<float>>
{
public:
    RawSenderQueue (int port, int sampleRate);
    ~RawSenderQueue() override;

    bool isConnected() const noexcept { return handle >= 0; }

protected:
    void processItem (juce::AudioBuffer<float>* block) override;

private:
    int handle = -1;
    const int rate;
    std::vector<juce::uint8> frame;
};
