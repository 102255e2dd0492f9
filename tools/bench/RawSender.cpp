/*
 * Copies audio blocks into a ring of equal-sized slots and streams them over TCP from a second
 * thread. push() fills the slot at numWritten and then publishes it by storing the next count;
 * sendWaitingFrames() sends the slots from numSent up to that count and hands each back by raising
 * numSent. Each counter is stored by one thread only, so the release and acquire pairs on them are
 * all that guards the slot bytes. The eventfd carries no data, it just ends the sleep in run(),
 * for new frames and for the destructor alike.
 */
#include "tools/bench/RawSender.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    constexpr size_t frameHeaderBytes = 8;
    constexpr size_t messageHeaderBytes = 14;
    constexpr juce::uint32 frameMagic = 0xF2B49E2Cu;

    void putLittleEndian32 (juce::uint8* p, juce::uint32 value) noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (juce::uint8) (value >> (8 * i));
    }

    int connectToLoopback (int port)
    {
        const auto handle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) port);

        if (handle < 0 || ::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            if (handle >= 0)
                ::close (handle);

            return -1;
        }

        int on = 1;
        ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
        return handle;
    }
}

RawSender::RawSender (int port, int sampleRate, int maxBlockSamples)
    : rate (sampleRate),
      slotBytes (frameHeaderBytes + messageHeaderBytes + 2 * sizeof (float) * (size_t) juce::jmax (1, maxBlockSamples)),
      handle (connectToLoopback (port)),
      wakeHandle (::eventfd (0, EFD_CLOEXEC)),
      slots (slotBytes * maxWaitingFrames),
      frameBytes (maxWaitingFrames, 0)
{
    // Started in the body, after the initialiser list, so the socket, the eventfd and the ring all
    // exist before run() can touch them.
    thread = std::thread ([this] { run(); });
}

RawSender::~RawSender()
{
    // The flag must be set before the write: the thread wakes, sends what still waits, and only
    // then tests the flag. Without the write it would stay asleep in read() and join() would not
    // return. The handles are closed after the join because the thread uses both.
    stopping = true;
    const juce::uint64 one = 1;
    [[maybe_unused]] const auto written = ::write (wakeHandle, &one, sizeof (one));
    thread.join();

    if (handle >= 0)
        ::close (handle);

    ::close (wakeHandle);
}

void RawSender::push (const juce::AudioBuffer<float>& block) noexcept
{
    const auto written = numWritten.load (std::memory_order_relaxed);
    const auto numChannels = juce::jmin (2, block.getNumChannels());
    const auto numSamples = block.getNumSamples();
    // For 64 stereo samples this is 14 + 4 * 128 = 526 bytes, so the frame takes 534, exactly the
    // slot size of a sender built for 64 samples.
    const auto messageBytes = messageHeaderBytes + sizeof (float) * (size_t) (numChannels * numSamples);

    if (written - numSent.load (std::memory_order_acquire) >= (juce::uint32) maxWaitingFrames
        || frameHeaderBytes + messageBytes > slotBytes)
        return;

    const auto slot = written % (juce::uint32) maxWaitingFrames;
    auto* p = slots.data() + slotBytes * slot;

    putLittleEndian32 (p, frameMagic);
    putLittleEndian32 (p + 4, (juce::uint32) messageBytes);

    auto* message = p + frameHeaderBytes;
    std::memset (message, 0, messageHeaderBytes);
    message[0] = 0xB0;
    message[1] = (juce::uint8) numChannels;
    message[2] = (juce::uint8) (numSamples & 0xff);
    message[3] = (juce::uint8) ((numSamples >> 8) & 0xff);
    message[4] = (juce::uint8) (rate & 0xff);
    message[5] = (juce::uint8) ((rate >> 8) & 0xff);

    for (int c = 0; c < numChannels; ++c)
        std::memcpy (message + messageHeaderBytes + sizeof (float) * (size_t) (c * numSamples),
                     block.getReadPointer (c), sizeof (float) * (size_t) numSamples);

    // The length and the bytes must be complete before the release store below, since the sending
    // thread may read the slot as soon as it sees the new count.
    frameBytes[slot] = frameHeaderBytes + messageBytes;
    numWritten.store (written + 1, std::memory_order_release);

    const juce::uint64 one = 1;
    [[maybe_unused]] const auto wrote = ::write (wakeHandle, &one, sizeof (one));
}

void RawSender::run()
{
    ::pthread_setname_np (::pthread_self(), "Raw sender");

    sched_param parameters {};
    parameters.sched_priority = realtimePriority;
    ::pthread_setschedparam (::pthread_self(), SCHED_RR, &parameters);

    while (! stopping.load())
    {
        // The read returns the sum of all writes since the last one and resets it to zero, so
        // three pushes may give a single wake-up. That is why every waiting frame is sent, not one
        // per wake.
        juce::uint64 wakes = 0;

        if (::read (wakeHandle, &wakes, sizeof (wakes)) < 0 && errno != EINTR)
            break;

        sendWaitingFrames();
    }
}

void RawSender::sendWaitingFrames()
{
    const auto written = numWritten.load (std::memory_order_acquire);

    for (auto sent = numSent.load (std::memory_order_relaxed); sent != written; ++sent)
    {
        const auto slot = sent % (juce::uint32) maxWaitingFrames;
        const auto* p = slots.data() + slotBytes * slot;
        size_t done = 0;

        while (handle >= 0 && done < frameBytes[slot])
        {
            const auto n = ::send (handle, p + done, frameBytes[slot] - done, MSG_NOSIGNAL);

            if (n <= 0)
                break;

            done += (size_t) n;
        }

        // Raised even when there is no connection or send() failed, so that frame is given up and
        // the ring does not stay full. Storing it earlier would let push() overwrite bytes still
        // being sent.
        numSent.store (sent + 1, std::memory_order_release);
    }
}
