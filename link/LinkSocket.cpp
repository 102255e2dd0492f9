#include "link/LinkSocket.h"

#include "link/SocketCalls.h"
#include "link/ThreadStopping.h"

namespace
{
    // See receive(): an idle link costs no wake-ups at all.
    constexpr int readWaitsForever = -1;

    bool hasHandle (const std::unique_ptr<juce::StreamingSocket>& socket)
    {
        return socket != nullptr && socket->getRawSocketHandle() >= 0;
    }
}

void LinkSocket::install (std::unique_ptr<juce::StreamingSocket> connected)
{
    const juce::ScopedWriteLock sl (lock);
    jassert (socket == nullptr);
    socket = std::move (connected);
    installed = true;
}

void LinkSocket::shutDown()
{
    const juce::ScopedReadLock sl (lock);

    if (hasHandle (socket))
        SocketCalls::shutDown (socket->getRawSocketHandle());
}

void LinkSocket::close()
{
    const juce::ScopedWriteLock sl (lock);
    installed = false;
    socket.reset();
}

bool LinkSocket::writeAll (std::initializer_list<Bytes> runs, const std::function<bool()>& mayWrite,
                           const std::function<void()>& onWholeWrite)
{
    // One lock for all the runs: a socket installed between two of them would get the second half
    // of a frame.
    const juce::ScopedReadLock sl (lock);

    if (! hasHandle (socket) || ! mayWrite())
        return false;

    const auto handle = socket->getRawSocketHandle();

    for (const auto& run : runs)
        if (run.size > 0 && ! writeRun (handle, static_cast<const char*> (run.data), run.size))
            return false;

    onWholeWrite();
    return true;
}

bool LinkSocket::writeRun (int handle, const char* next, size_t left)
{
    while (left > 0)
    {
        size_t written = 0;
        const auto outcome = SocketCalls::sendSome (handle, next, left, written);

        if (outcome == SocketCalls::Outcome::failed)
            return false;

        if (outcome == SocketCalls::Outcome::wouldBlock)
        {
            // The peer is not reading. Wait for room, but let a stop request or a closed
            // connection end the wait: a stopping thread must not be held here.
            while (! ThreadStopping::currentThreadIsStopping())
                if (SocketCalls::waitUntilWritable (handle, writeWaitSliceMs) != 0)
                    break;

            if (ThreadStopping::currentThreadIsStopping())
                return false;

            continue;
        }

        next += written;
        left -= written;
    }

    return true;
}

LinkSocket::Received LinkSocket::receive (void* buffer, size_t size, size_t& bytesReceived)
{
    const juce::ScopedReadLock sl (lock);

    if (! hasHandle (socket))
        return Received::failed;

    const auto handle = socket->getRawSocketHandle();
    const auto ready = SocketCalls::waitUntilReadable (handle, readWaitsForever);

    if (ready == 0)
        return Received::nothingYet;

    if (ready < 0)
        return Received::failed;

    switch (SocketCalls::receiveSome (handle, buffer, size, bytesReceived))
    {
        case SocketCalls::Outcome::wouldBlock: return Received::nothingYet;
        case SocketCalls::Outcome::failed:     return Received::failed;
        case SocketCalls::Outcome::moved:      break;
    }

    return bytesReceived > 0 ? Received::bytes : Received::endOfStream;
}
