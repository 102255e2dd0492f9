/*
 * Receives framed messages on loopback TCP connections with one epoll thread, or, when its mode is
 * not Mode::read, accepts connections and leaves their data unread. run() alone uses
 * `connections`, which is keyed by descriptor, and closes them itself, so they need no lock.
 * Another thread that wants them closed raises closeRequests under commandLock, wakes the thread
 * through an eventfd and waits until closesDone has caught up. readFrom() puts frames together
 * across reads, calls the callback and then counts the frame, and run() notifies waiters after
 * each round that brought frames.
 */
#include "LoopbackReceiver.h"
#include "LoopbackPorts.h"

#include <pthread.h>
#include <sched.h>

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
    constexpr juce::uint32 frameMagic = 0xF2B49E2Cu;
    constexpr size_t frameHeaderBytes = 8;
    constexpr size_t readChunkBytes = 256 * 1024;
}

//==============================================================================
struct LoopbackReceiver::Connection
{
    int index = 0;
    int handle = -1;

    juce::uint8 header[frameHeaderBytes] {};
    // Below 8 the header is still being read; at 8 the bytes that follow are the message.
    size_t headerBytes = 0;

    std::vector<juce::uint8> frame;
    size_t frameSize = 0, frameBytes = 0;
};

//==============================================================================
LoopbackReceiver::LoopbackReceiver (Mode modeToUse, int portToUse, FrameCallback onFrame)
    : mode (modeToUse), frameCallback (std::move (onFrame))
{
    listenHandle = listenOnLoopback (portToUse, port, SOCK_NONBLOCK | SOCK_CLOEXEC);

    // No thread is started without a port, so the destructor and closeAllConnections() check
    // joinable() first.
    if (listenHandle < 0)
        return;

    epollHandle = ::epoll_create1 (EPOLL_CLOEXEC);
    wakeHandle = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    for (auto handle : { listenHandle, wakeHandle })
    {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = handle;
        ::epoll_ctl (epollHandle, EPOLL_CTL_ADD, handle, &event);
    }

    thread = std::thread ([this] { run(); });
}

LoopbackReceiver::~LoopbackReceiver()
{
    if (thread.joinable())
    {
        stopping = true;
        // The thread waits without a time-out and would not see `stopping` unless woken. It closes
        // the accepted connections itself before it ends, which leaves only the three descriptors
        // below.
        wake();
        thread.join();
    }

    for (auto handle : { listenHandle, epollHandle, wakeHandle })
        if (handle >= 0)
            ::close (handle);
}

//==============================================================================
bool LoopbackReceiver::waitForFrames (juce::int64 count, int timeoutMs) const
{
    if (numFrames.load() >= count)
        return true;

    // Raised before the count is checked again under the lock, so that run(), which counts first
    // and then looks for waiters, cannot miss this one.
    ++numWaiters;

    std::unique_lock<std::mutex> lock (waitLock);
    const auto result = framesArrived.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                                [&] { return numFrames.load() >= count; });
    --numWaiters;
    return result;
}

// Returns only when the receiver's thread has closed the connections. It must not be called from
// the frame callback, which runs on that thread and would wait for itself.
void LoopbackReceiver::closeAllConnections()
{
    if (! thread.joinable())
        return;

    std::unique_lock<std::mutex> lock (commandLock);
    // If two callers take tickets 1 and 2 before the thread wakes, it closes once and sets
    // closesDone to 2, which releases both. The lock is held from here until the wait begins, so
    // the notification cannot come in between.
    const auto ticket = ++closeRequests;
    wake();
    commandDone.wait (lock, [&] { return closesDone >= ticket; });
}

double LoopbackReceiver::getThreadCpuSeconds() const
{
    timespec t {};

    // The flag is set after the clock is stored, so once it is true the clock id is valid; before
    // that the result is 0.
    if (! hasThreadClock.load() || ::clock_gettime (threadClock.load(), &t) != 0)
        return 0.0;

    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

bool LoopbackReceiver::setRealtimePriority (int priority)
{
    sched_param parameters {};
    parameters.sched_priority = priority;
    return ::pthread_setschedparam (thread.native_handle(), SCHED_FIFO, &parameters) == 0;
}

void LoopbackReceiver::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (wakeHandle, &one, sizeof (one));
}

//==============================================================================
void LoopbackReceiver::run()
{
    ::pthread_setname_np (::pthread_self(), "Bench receiver");

    clockid_t clock {};

    if (::pthread_getcpuclockid (::pthread_self(), &clock) == 0)
    {
        threadClock = clock;
        hasThreadClock = true;
    }

    epoll_event events[64];

    while (! stopping.load())
    {
        const auto numEvents = ::epoll_wait (epollHandle, events, 64, -1);
        // Relaxed is enough, as only this thread adds to numFrames.
        const auto framesBefore = numFrames.load (std::memory_order_relaxed);

        for (int i = 0; i < numEvents; ++i)
        {
            const auto handle = events[i].data.fd;

            if (handle == wakeHandle)
            {
                uint64_t count = 0;
                // Empties the eventfd's counter, which would otherwise keep epoll_wait returning
                // at once.
                [[maybe_unused]] const auto got = ::read (wakeHandle, &count, sizeof (count));

                const std::lock_guard<std::mutex> lock (commandLock);

                // A wake that only announces `stopping` leaves the two counters equal and closes
                // nothing.
                if (closesDone < closeRequests)
                {
                    // Closing a descriptor also takes it out of the epoll set, so no separate
                    // removal is needed.
                    for (auto& c : connections)
                        ::close (c.first);

                    numOpen -= (int) connections.size();
                    connections.clear();
                    closesDone = closeRequests;
                    commandDone.notify_all();
                    break;   // the remaining events may name descriptors just closed
                }
            }
            else if (handle == listenHandle)
            {
                acceptAll();
            }
            else
            {
                auto found = connections.find (handle);

                if (found == connections.end())
                    continue;

                // False means that the peer closed, the read failed or the framing broke; the
                // connection is closed and forgotten in each case.
                if (! readFrom (*found->second))
                {
                    ::close (handle);
                    connections.erase (found);
                    --numOpen;
                }
            }
        }

        // Taking and releasing waitLock lets a waiter that has just checked the count fall asleep
        // before the notification, so it is not lost.
        if (numFrames.load (std::memory_order_relaxed) != framesBefore && numWaiters.load() > 0)
        {
            { const std::lock_guard<std::mutex> lock (waitLock); }
            framesArrived.notify_all();
        }
    }

    closeEverything();
}

void LoopbackReceiver::acceptAll()
{
    for (;;)
    {
        // Accepted sockets are non-blocking, which the plain recv in readFrom() depends on: a
        // blocking one would hold up every connection.
        const auto handle = ::accept4 (listenHandle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);

        if (handle < 0)
            return;

        auto connection = std::make_unique<Connection>();
        connection->index = numAccepted.load();
        connection->handle = handle;

        // A stalled receiver never asks for its connections' data: the peer's writes back up.
        if (mode == Mode::read)
        {
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.fd = handle;
            ::epoll_ctl (epollHandle, EPOLL_CTL_ADD, handle, &event);
        }

        // Stalled connections are kept as well, so that they can be closed and counted, but as
        // epoll does not watch them, a peer that closes goes unnoticed.
        connections[handle] = std::move (connection);
        ++numOpen;
        ++numAccepted;
    }
}

bool LoopbackReceiver::readFrom (Connection& c)
{
    // One buffer serves all connections of the thread, since nothing in it is needed after the
    // call: unfinished frames are copied into their Connection.
    static thread_local std::vector<juce::uint8> chunk (readChunkBytes);

    for (;;)
    {
        const auto received = ::recv (c.handle, chunk.data(), chunk.size(), 0);

        if (received < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;

        if (received == 0)
            return false;

        const auto* bytes = chunk.data();
        auto left = (size_t) received;

        // One read can hold several frames or part of one. The header is filled first, and a read
        // that ends inside it leaves headerBytes where the next read goes on.
        while (left > 0)
        {
            if (c.headerBytes < frameHeaderBytes)
            {
                const auto n = juce::jmin (left, frameHeaderBytes - c.headerBytes);
                std::memcpy (c.header + c.headerBytes, bytes, n);
                c.headerBytes += n;
                bytes += n;
                left -= n;

                if (c.headerBytes < frameHeaderBytes)
                    continue;

                c.frameSize = juce::ByteOrder::littleEndianInt (c.header + 4);
                c.frameBytes = 0;

                // Tested before the resize, so that a broken size is not allocated. A stream that
                // fails here cannot be picked up again, as the start of the next frame is unknown.
                if (juce::ByteOrder::littleEndianInt (c.header) != frameMagic || c.frameSize > maxFrameBytes)
                {
                    ++numBroken;
                    return false;
                }

                c.frame.resize (c.frameSize);
            }

            const auto n = juce::jmin (left, c.frameSize - c.frameBytes);
            std::memcpy (c.frame.data() + c.frameBytes, bytes, n);
            c.frameBytes += n;
            bytes += n;
            left -= n;

            // Also reached with no bytes left to copy, so a frame of size 0 completes as soon as
            // its header does.
            if (c.frameBytes == c.frameSize)
            {
                if (frameCallback)
                    frameCallback (c.index, c.frame.data(), c.frameSize);

                numFrames.fetch_add (1);
                c.headerBytes = 0;
            }
        }

        // A read that did not fill the buffer has most likely drained the socket; epoll reports
        // whatever arrives after it.
        if ((size_t) received < chunk.size())
            return true;
    }
}

void LoopbackReceiver::closeEverything()
{
    for (auto& c : connections)
        ::close (c.first);

    numOpen -= (int) connections.size();
    connections.clear();

    // Answers requests that came in after the loop's last look at them; their callers would
    // otherwise wait for ever on a thread that has ended.
    const std::lock_guard<std::mutex> lock (commandLock);
    closesDone = closeRequests;
    commandDone.notify_all();
}
