/*
 * Turns each queued audio block into one length-prefixed frame and sends it over a TCP connection
 * made in the constructor. The base class's queue calls processItem() per block, which rebuilds
 * the frame in a member buffer, so its memory is reused from block to block. A failed connect
 * leaves handle at -1, which isConnected() reports.
 */
#include "tools/bench/RawSenderQueue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

RawSenderQueue::RawSenderQueue (int port, int sampleRate) : ThreadWithQueue ("Raw sender", 100, true), rate (sampleRate)
{
    handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);

    if (::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (handle);
        handle = -1;
        return;
    }

    int on = 1;
    ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
}

RawSenderQueue::~RawSenderQueue()
{
    // Has to happen here, before the close: processItem() uses handle and frame, and frame is
    // already destroyed when the base destructor runs.
    stopThread (-1);

    if (handle >= 0)
        ::close (handle);
}

void RawSenderQueue::processItem (juce::AudioBuffer<float>* block)
{
    const auto numChannels = juce::jmin (2, block->getNumChannels());
    const auto numSamples = block->getNumSamples();
    const auto messageSize = (juce::uint32) (14 + 4 * numChannels * numSamples);

    frame.assign (8 + messageSize, 0);
    auto* p = frame.data();

    const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (0xF2B49E2Cu),
                                     juce::ByteOrder::swapIfBigEndian (messageSize) };
    std::memcpy (p, header, sizeof (header));

    p[8] = 0xB0;
    p[9] = (juce::uint8) numChannels;
    p[10] = (juce::uint8) (numSamples & 0xff);
    p[11] = (juce::uint8) ((numSamples >> 8) & 0xff);
    p[12] = (juce::uint8) (rate & 0xff);
    p[13] = (juce::uint8) ((rate >> 8) & 0xff);

    // Samples start at 22, after 8 header and 14 message bytes, one whole channel after the other.
    // With 64 samples the second channel starts at 22 + 256 = 278.
    for (int c = 0; c < numChannels; ++c)
        std::memcpy (p + 22 + 4 * c * numSamples, block->getReadPointer (c), 4 * (size_t) numSamples);

    ::send (handle, frame.data(), frame.size(), MSG_NOSIGNAL);
}
