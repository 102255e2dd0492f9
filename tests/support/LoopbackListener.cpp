#include "LoopbackListener.h"
#include "LoopbackPorts.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    /** A slow reader takes this much at a time, pausing between reads, so that a large write
        reaches it in many pieces.
    */
    constexpr size_t slowReadBytes = 16 * 1024;

    /** Reads exactly size bytes unless the peer closes, the listener stops or the deadline (if
        not 0, in getMillisecondCounterHiRes terms) passes; false then.
    */
    bool readFully (int handle, void* dest, size_t size, const std::atomic<bool>& stopping, bool slowly, double deadline = 0.0)
    {
        auto* bytes = static_cast<char*> (dest);

        while (size > 0)
        {
            if (deadline > 0.0 && juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            pollfd p { handle, POLLIN, 0 };

            if (::poll (&p, 1, 20) <= 0)
            {
                if (stopping.load())
                    return false;

                continue;
            }

            const auto n = ::recv (handle, bytes, slowly ? std::min (size, slowReadBytes) : size, 0);

            if (n <= 0)
                return false;

            if (slowly)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            bytes += n;
            size -= (size_t) n;
        }

        return true;
    }
}

LoopbackListener::LoopbackListener (Behaviour behaviourToUse, std::vector<juce::uint8> bytesToSendOnAccept, int portToUse)
    : behaviour (behaviourToUse), bytesToSend (std::move (bytesToSendOnAccept))
{
    listenHandle = listenOnLoopback (portToUse, port, 0, 64);

    if (listenHandle < 0)
        return;

    acceptor = std::thread ([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        stopping = true;
    }

    readingResumed.notify_all();

    if (acceptor.joinable())
        acceptor.join();

    closeAllConnections();

    for (auto& server : servers)
        server.join();

    for (auto handle : openHandles)
        ::close (handle);

    if (listenHandle >= 0)
        ::close (listenHandle);
}

void LoopbackListener::acceptLoop()
{
    while (! stopping.load())
    {
        pollfd p { listenHandle, POLLIN, 0 };

        if (::poll (&p, 1, 20) <= 0)
            continue;

        const auto handle = ::accept (listenHandle, nullptr, nullptr);

        if (handle < 0)
            continue;

        const auto index = numAccepted.load();

        {
            const std::lock_guard<std::mutex> sl (lock);
            acceptTimes.push_back (juce::Time::getMillisecondCounterHiRes());
            openHandles.push_back (handle);
            servers.emplace_back ([this, index, handle] { serve (index, handle); });
        }

        ++numOpen;
        ++numAccepted;
    }
}

void LoopbackListener::serve (int connectionIndex, int handle)
{
    if (behaviour == Behaviour::readThenAnswer)
    {
        juce::uint8 request[1];

        if (readFully (handle, request, sizeof (request), stopping, false) && ! bytesToSend.empty())
            ::send (handle, bytesToSend.data(), bytesToSend.size(), MSG_NOSIGNAL);

        ::shutdown (handle, SHUT_RDWR);
        --numOpen;
        return;
    }

    if (behaviour == Behaviour::sendBytesThenRead || behaviour == Behaviour::sendBytesThenClose)
    {
        if (! bytesToSend.empty())
        {
            const auto sent = ::send (handle, bytesToSend.data(), bytesToSend.size(), MSG_NOSIGNAL);
            numBytesSent += sent > 0 ? (size_t) sent : 0;
        }

        if (behaviour == Behaviour::sendBytesThenClose)
        {
            ::shutdown (handle, SHUT_RDWR);
            --numOpen;
            return;
        }
    }

    if (behaviour == Behaviour::stall)
    {
        // Never read; just notice when the peer goes away or the listener stops.
        while (! stopping.load())
        {
            pollfd p { handle, POLLRDHUP, 0 };

            if (::poll (&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            {
                ++numClosedByPeer;
                break;
            }
        }

        --numOpen;
        return;
    }

    if (behaviour == Behaviour::stallThenRead)
    {
        std::unique_lock<std::mutex> sl (lock);
        readingResumed.wait (sl, [this] { return reading || stopping.load(); });
    }

    const auto slowly = behaviour == Behaviour::recordFramesSlowly;
    const auto session = sessionMilliseconds.load();
    const auto deadline = session > 0 ? juce::Time::getMillisecondCounterHiRes() + session : 0.0;

    for (;;)
    {
        juce::uint8 header[8];

        if (! readFully (handle, header, sizeof (header), stopping, slowly, deadline))
            break;

        Frame frame;
        frame.magic = juce::ByteOrder::littleEndianInt (header);
        const auto size = juce::ByteOrder::littleEndianInt (header + 4);
        frame.message.resize (size);

        if (size > 0 && ! readFully (handle, frame.message.data(), size, stopping, slowly, deadline))
            break;

        const std::lock_guard<std::mutex> sl (lock);
        frames.emplace_back (connectionIndex, std::move (frame));
    }

    if (deadline > 0.0 && juce::Time::getMillisecondCounterHiRes() > deadline && ! stopping.load())
    {
        // The session ended: our own close, not the peer's.
        ::shutdown (handle, SHUT_RDWR);
        --numOpen;
        return;
    }

    if (! stopping.load())
        ++numClosedByPeer;

    --numOpen;
}

std::vector<LoopbackListener::Frame> LoopbackListener::getFrames() const
{
    const std::lock_guard<std::mutex> sl (lock);
    std::vector<Frame> result;

    for (auto& f : frames)
        result.push_back (f.second);

    return result;
}

std::vector<LoopbackListener::Frame> LoopbackListener::getFramesOfConnection (int connectionIndex) const
{
    const std::lock_guard<std::mutex> sl (lock);
    std::vector<Frame> result;

    for (auto& f : frames)
        if (f.first == connectionIndex)
            result.push_back (f.second);

    return result;
}

size_t LoopbackListener::getNumFrames() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return frames.size();
}

std::vector<double> LoopbackListener::getAcceptTimes() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return acceptTimes;
}

void LoopbackListener::closeAllConnections()
{
    const std::lock_guard<std::mutex> sl (lock);

    for (auto handle : openHandles)
        ::shutdown (handle, SHUT_RDWR);
}

size_t LoopbackListener::getUnreadBytes() const
{
    const std::lock_guard<std::mutex> sl (lock);
    size_t total = 0;

    for (auto handle : openHandles)
    {
        int waiting = 0;

        if (::ioctl (handle, FIONREAD, &waiting) == 0 && waiting > 0)
            total += (size_t) waiting;
    }

    return total;
}

void LoopbackListener::resumeReading()
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        reading = true;
    }

    readingResumed.notify_all();
}
