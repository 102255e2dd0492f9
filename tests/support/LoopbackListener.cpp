/*
 * Runs a loopback TCP server on a thread of its own, which waits in epoll for new connections,
 * incoming bytes and wake-ups through an eventfd. The constructors open the socket and start
 * run(), which hands new connections to acceptAll and later activity to serve, and both choose by
 * behaviour whether to read, answer, send or close. Whatever path a connection takes on that
 * thread, it ends in endConnection. Other threads read atomic counters, take the lock for
 * connections and kept frames, and use wake() when the thread has to notice a change.
 */
#include "LoopbackListener.h"
#include "LoopbackPorts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    using SteadyClock = std::chrono::steady_clock;

    // Four bytes of magic number, then four bytes of message size.
    constexpr size_t frameHeaderBytes = 8;
    constexpr size_t readChunkBytes = 256 * 1024;

    /** A slow reader takes this much at a time, pausing between reads, so that a large write
        reaches it in many pieces.
    */
    constexpr size_t slowReadBytes = 16 * 1024;

    // The magic number 0xF2B49E2C arrives as the bytes 2C 9E B4 F2. Each byte is widened to
    // unsigned before the shift, because F2 shifted left by 24 does not fit a signed int.
    std::uint32_t littleEndian32 (const std::uint8_t* bytes)
    {
        return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8) | ((std::uint32_t) bytes[2] << 16)
               | ((std::uint32_t) bytes[3] << 24);
    }

    // Looks at errno, so call it directly after the socket call. An interrupted read counts too:
    // epoll is level-triggered here and reports the descriptor again while bytes wait.
    bool wouldBlock (ssize_t result)
    {
        return result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

//==============================================================================
struct LoopbackListener::Connection
{
    // The position in order of acceptance, from 0, stored with each kept frame.
    int index = 0;
    int handle = -1;
    std::atomic<bool> ended { false };
    // Touched only by the listener's thread: started is set once and stays set, while isWatched
    // says whether the descriptor is in epoll and in watched at the moment.
    bool started = false, isWatched = false;

    bool hasSessionEnd = false;
    SteadyClock::time_point sessionEnd;

    // Parsing state kept between reads, since a header or a message may arrive in pieces.
    std::uint8_t header[frameHeaderBytes] {};
    size_t headerBytes = 0;

    std::vector<std::uint8_t> frame;
    size_t frameSize = 0, frameBytes = 0;
};

//==============================================================================
LoopbackListener::LoopbackListener (Behaviour behaviourToUse, std::vector<std::uint8_t> bytesToSendOnAccept,
                                    int portToUse)
    : behaviour (behaviourToUse), bytesToSend (std::move (bytesToSendOnAccept))
{
    start (portToUse);
}

LoopbackListener::LoopbackListener (Behaviour behaviourToUse, int portToUse, FrameCallback onFrame)
    : behaviour (behaviourToUse), frameCallback (std::move (onFrame))
{
    start (portToUse);
}

void LoopbackListener::start (int portToUse)
{
    // Allocated here, not on the first read: a test may make allocations fail meanwhile.
    chunk.resize (readChunkBytes);
    listenHandle = listenOnLoopback (portToUse, port, SOCK_NONBLOCK | SOCK_CLOEXEC, 64);

    // No thread is started then, so the destructor and setRealtimePriority find it not joinable.
    if (listenHandle < 0)
    {
        port = 0;
        return;
    }

    epollHandle = ::epoll_create1 (EPOLL_CLOEXEC);
    wakeHandle = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    for (auto handle : { listenHandle, wakeHandle })
    {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.fd = handle;
        ::epoll_ctl (epollHandle, EPOLL_CTL_ADD, handle, &event);
    }

    // Last, because run() uses the descriptors and the chunk set up above from its first moment.
    thread = std::thread ([this] { run(); });
}

LoopbackListener::~LoopbackListener()
{
    if (thread.joinable())
    {
        // Set before sendingHandle is read, while sendBytes stores its handle before it checks
        // stopping. Whichever comes first, either the send is skipped or the handle is seen here
        // and shut down, so the join cannot hang on a blocked send.
        stopping = true;

        // A blocking send to a peer that does not read ends only when its socket does.
        if (const auto handle = sendingHandle.load(); handle >= 0)
            ::shutdown (handle, SHUT_RDWR);

        wake();
        thread.join();
    }

    // The thread has ended, so no lock is needed. Connections closed earlier hold -1 and are
    // passed over.
    for (auto& c : connections)
        if (c->handle >= 0)
            ::close (c->handle);

    for (auto handle : { listenHandle, epollHandle, wakeHandle })
        if (handle >= 0)
            ::close (handle);
}

//==============================================================================
bool LoopbackListener::waitForFrames (size_t count, int timeoutMs) const
{
    if (numFrames.load() >= count)
        return true;

    // Announced before the count is checked again, while the listener raises numFrames before it
    // looks at numWaiters. So either the check below sees the new frame or the listener sees a
    // waiter and notifies.
    ++numWaiters;

    std::unique_lock<std::mutex> waiting (waitLock);
    const auto result = framesArrived.wait_for (waiting, std::chrono::milliseconds (timeoutMs),
                                                [&] { return numFrames.load() >= count; });
    --numWaiters;
    return result;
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

// Only shuts the sockets down, since the listener's thread may be using the descriptors. For a
// watched connection the shutdown raises an epoll event, and serve then stops watching it. As
// ended is already set, endConnection neither lowers numOpen again nor counts a close by the peer.
void LoopbackListener::closeAllConnections()
{
    const std::lock_guard<std::mutex> sl (lock);

    for (auto& c : connections)
    {
        if (! c->ended && c->handle >= 0)
        {
            ::shutdown (c->handle, SHUT_RDWR);
            c->ended = true;
            --numOpen;
        }
    }
}

size_t LoopbackListener::getUnreadBytes() const
{
    const std::lock_guard<std::mutex> sl (lock);
    size_t total = 0;

    for (auto& c : connections)
    {
        int waiting = 0;

        if (c->handle >= 0 && ::ioctl (c->handle, FIONREAD, &waiting) == 0 && waiting > 0)
            total += (size_t) waiting;
    }

    return total;
}

void LoopbackListener::resumeReading()
{
    {
        // Set before the wake-up, so that the listener's thread finds it true when it handles the
        // wake-up.
        const std::lock_guard<std::mutex> sl (lock);
        reading = true;
    }

    wake();
}

bool LoopbackListener::setRealtimePriority (int priority)
{
    sched_param parameters {};
    parameters.sched_priority = priority;
    return thread.joinable() && ::pthread_setschedparam (thread.native_handle(), SCHED_FIFO, &parameters) == 0;
}

double LoopbackListener::getThreadCpuSeconds() const
{
    timespec t {};

    // The flag is stored after the clock, so a caller that sees it true has a valid clock. Until
    // then the answer is 0.
    if (! hasThreadClock.load() || ::clock_gettime (threadClock.load(), &t) != 0)
        return 0.0;

    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

void LoopbackListener::wake()
{
    // An eventfd takes writes of eight bytes and adds them up, so several wake-ups before the
    // thread gets round to them are cleared by one read.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (wakeHandle, &one, sizeof (one));
}

//==============================================================================
void LoopbackListener::run()
{
    ::pthread_setname_np (::pthread_self(), "Test listener");

    clockid_t clock {};

    if (::pthread_getcpuclockid (::pthread_self(), &clock) == 0)
    {
        threadClock = clock;
        hasThreadClock = true;
    }

    epoll_event events[64];

    while (! stopping.load())
    {
        // Sleeps until something happens or the next session is due. An interrupted wait returns
        // -1, and the loop below then does nothing.
        const auto numEvents = ::epoll_wait (epollHandle, events, 64, millisecondsToNextSessionEnd());
        const auto framesBefore = numFrames.load();

        for (int i = 0; i < numEvents && ! stopping.load(); ++i)
        {
            const auto handle = events[i].data.fd;

            if (handle == wakeHandle)
            {
                std::uint64_t count = 0;
                // Resets the eventfd to zero; left unread, it would make every later epoll_wait
                // return at once.
                [[maybe_unused]] const auto got = ::read (wakeHandle, &count, sizeof (count));

                // The pointers stay valid outside the lock: connections only grows while the
                // thread runs, and it holds the objects through unique_ptr, so growing does not
                // move them.
                std::vector<Connection*> waiting;

                {
                    const std::lock_guard<std::mutex> sl (lock);

                    if (reading)
                        for (auto& c : connections)
                            if (behaviour == Behaviour::stallThenRead && ! c->started && ! c->ended)
                                waiting.push_back (c.get());
                }

                for (auto* c : waiting)
                    startReading (*c);
            }
            else if (handle == listenHandle)
            {
                acceptAll();
            }
            else if (auto found = watched.find (handle); found != watched.end())
            {
                serve (*found->second);
            }
        }

        endExpiredSessions();

        if (numFrames.load() != framesBefore && numWaiters.load() > 0)
        {
            {
                // Taken and released so that a waiter that has just found too few frames is asleep
                // before the notification; otherwise it could miss it and sleep on until its
                // time-out.
                const std::lock_guard<std::mutex> waiting (waitLock);
            }
            framesArrived.notify_all();
        }
    }
}

void LoopbackListener::acceptAll()
{
    for (;;)
    {
        // Accepted sockets are left blocking, so that sendBytes can wait for a slow peer; reads
        // ask for MSG_DONTWAIT instead. The listening socket is non-blocking, so this loop ends
        // when no connection is pending.
        const auto handle = ::accept4 (listenHandle, nullptr, nullptr, SOCK_CLOEXEC);

        if (handle < 0)
            return;

        auto owned = std::make_unique<Connection>();
        auto& c = *owned;
        c.index = numAccepted.load();
        c.handle = handle;

        bool readingResumed = false;

        {
            const std::lock_guard<std::mutex> sl (lock);
            connections.push_back (std::move (owned));
            // Read under the same lock that adds the connection: a resumeReading() before this
            // point shows up here, and a later one finds the connection through its wake-up.
            readingResumed = reading;
        }

        // Raised before numAccepted, so a thread that sees the new accepted count also sees this
        // rise.
        ++numOpen;
        ++numAccepted;

        switch (behaviour)
        {
            case Behaviour::stall:
            {
                // Never read; only notice when the peer goes away.
                epoll_event event {};
                event.events = EPOLLRDHUP;
                event.data.fd = handle;
                ::epoll_ctl (epollHandle, EPOLL_CTL_ADD, handle, &event);
                watched[handle] = &c;
                c.isWatched = true;
                break;
            }

            case Behaviour::stallThenRead:
                if (readingResumed)
                    startReading (c);
                break;

            case Behaviour::sendBytesThenRead:
                // Blocks the one thread until the system has taken all the bytes, so no other
                // connection is served meanwhile.
                sendBytes (c);
                startReading (c);
                break;

            case Behaviour::sendBytesThenClose:
                sendBytes (c);
                endConnection (c, false);
                break;

            default: startReading (c); break;
        }
    }
}

void LoopbackListener::startReading (Connection& c)
{
    // Also turns away a stallThenRead connection that closeAllConnections ended before reading was
    // resumed.
    if (c.started || c.ended)
        return;

    c.started = true;

    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = c.handle;
    ::epoll_ctl (epollHandle, EPOLL_CTL_ADD, c.handle, &event);
    watched[c.handle] = &c;
    c.isWatched = true;

    // The session length is read once, here, so a later change affects only connections that start
    // reading after it. A readThenAnswer connection closes by itself and gets no limit.
    if (const auto session = sessionMilliseconds.load(); session > 0 && behaviour != Behaviour::readThenAnswer)
    {
        c.hasSessionEnd = true;
        c.sessionEnd = SteadyClock::now() + std::chrono::milliseconds (session);
    }
}

void LoopbackListener::serve (Connection& c)
{
    if (c.ended)
    {
        // Closed from this side by closeAllConnections: nothing more to watch.
        endConnection (c, false);
        return;
    }

    switch (behaviour)
    {
        // Its only watched events are the peer's hang-up or an error, so any event means the end.
        case Behaviour::stall:          endConnection (c, true); break;
        case Behaviour::readThenAnswer: answer (c); break;
        case Behaviour::discard:        readAndDiscard (c); break;

        default: readFrames (c); break;
    }
}

// Reads until nothing is left; returns false once the connection has ended.
bool LoopbackListener::readAndDiscard (Connection& c)
{
    for (;;)
    {
        const auto received = ::recv (c.handle, chunk.data(), chunk.size(), MSG_DONTWAIT);

        if (wouldBlock (received))
            return true;

        if (received <= 0)
        {
            endConnection (c, true);
            return false;
        }
    }
}

// Cuts the byte stream into frames wherever the reads happen to split it. With a 5-byte message,
// 13 bytes arriving as 6 and 7 leave headerBytes at 6 after the first read; the second supplies 2
// header bytes and the 5 message bytes, which completes the frame. Returns false once the
// connection has ended.
bool LoopbackListener::readFrames (Connection& c)
{
    const auto slowly = behaviour == Behaviour::recordFramesSlowly;
    const auto keepsFrames = behaviour != Behaviour::countFrames;
    const auto wanted = slowly ? slowReadBytes : chunk.size();

    for (;;)
    {
        const auto received = ::recv (c.handle, chunk.data(), wanted, MSG_DONTWAIT);

        if (wouldBlock (received))
            return true;

        if (received <= 0)
        {
            endConnection (c, true);
            return false;
        }

        const auto* bytes = chunk.data();
        auto left = (size_t) received;

        while (left > 0)
        {
            if (c.headerBytes < frameHeaderBytes)
            {
                const auto n = std::min (left, frameHeaderBytes - c.headerBytes);
                std::memcpy (c.header + c.headerBytes, bytes, n);
                c.headerBytes += n;
                bytes += n;
                left -= n;

                if (c.headerBytes < frameHeaderBytes)
                    continue;

                c.frameSize = littleEndian32 (c.header + 4);
                c.frameBytes = 0;

                // Checked before the buffer is sized, so a bad header cannot cause a huge
                // allocation. A size of exactly 67108864 bytes still passes.
                if (littleEndian32 (c.header) != frameMagic || c.frameSize > maxFrameBytes)
                {
                    ++numBroken;
                    endConnection (c, false);
                    return false;
                }

                c.frame.resize (c.frameSize);
            }

            // Runs even when the header used up the last byte, so a frame with an empty message is
            // completed at once instead of waiting for more data.
            const auto n = std::min (left, c.frameSize - c.frameBytes);
            std::memcpy (c.frame.data() + c.frameBytes, bytes, n);
            c.frameBytes += n;
            bytes += n;
            left -= n;

            if (c.frameBytes == c.frameSize)
            {
                if (frameCallback)
                    frameCallback (c.index, c.frame.data(), c.frameSize);

                if (keepsFrames)
                {
                    const std::lock_guard<std::mutex> sl (lock);
                    frames.emplace_back (c.index, Frame { frameMagic, c.frame });
                }

                // Comes after the callback and after the frame is stored, so whoever sees the
                // count also finds the frame. Clearing headerBytes makes the next byte start a new
                // header.
                numFrames.fetch_add (1);
                c.headerBytes = 0;
            }
        }

        if (slowly)
        {
            // One read per event; epoll reports what is left again. The pause holds up every
            // connection of this listener, as they share the thread.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return true;
        }

        // A short read means the socket was drained, which saves a further recv; bytes that arrive
        // later raise a new event.
        if ((size_t) received < wanted)
            return true;
    }
}

void LoopbackListener::answer (Connection& c)
{
    std::uint8_t request[1];
    // One byte is enough to show that a request has begun. A peer that closes without sending gets
    // no answer, and is not counted as closed by the peer.
    const auto received = ::recv (c.handle, request, sizeof (request), MSG_DONTWAIT);

    if (wouldBlock (received))
        return;

    if (received > 0)
        sendBytes (c);

    endConnection (c, false);
}

void LoopbackListener::sendBytes (Connection& c)
{
    if (bytesToSend.empty())
        return;

    sendingHandle = c.handle;

    if (! stopping.load())
    {
        // MSG_NOSIGNAL turns a send to a closed peer into an error result; without it SIGPIPE
        // could end the test program. A failed send adds nothing to the count.
        const auto sent = ::send (c.handle, bytesToSend.data(), bytesToSend.size(), MSG_NOSIGNAL);
        numBytesSent += sent > 0 ? (size_t) sent : 0;
    }

    sendingHandle = -1;
}

void LoopbackListener::endConnection (Connection& c, bool byPeer)
{
    // Must come before the close below: the system may give the same descriptor number to the next
    // accepted connection, which would then clash with the old entry in watched.
    if (c.isWatched)
    {
        ::epoll_ctl (epollHandle, EPOLL_CTL_DEL, c.handle, nullptr);
        watched.erase (c.handle);
        c.isWatched = false;
    }

    c.hasSessionEnd = false;
    c.frame = {};

    const std::lock_guard<std::mutex> sl (lock);

    // Keeps the counters right when closeAllConnections got here first, so that numOpen falls once
    // for each connection.
    if (! c.ended)
    {
        c.ended = true;
        --numOpen;

        if (byPeer && ! stopping.load())
            ++numClosedByPeer;

        // Closed from this side: the peer sees the end of the stream, as from an application that
        // closes its socket. The descriptor stays until the listener goes, as the application's
        // would until it is collected.
        if (! byPeer)
            ::shutdown (c.handle, SHUT_RDWR);
    }

    // What the peer closed is closed here too, so that a listener serving link after link keeps
    // few descriptors; a stalled one keeps it, with what arrived unread.
    if (byPeer && behaviour != Behaviour::stall && c.handle >= 0)
    {
        ::close (c.handle);
        // Set under the lock, so getUnreadBytes and closeAllConnections do not touch a number that
        // may by now belong to another socket.
        c.handle = -1;
    }
}

void LoopbackListener::endExpiredSessions()
{
    // Collected first, because endConnection erases from watched and would invalidate the loop's
    // iterator.
    std::vector<Connection*> expired;
    const auto now = SteadyClock::now();

    for (auto& entry : watched)
        if (entry.second->hasSessionEnd && entry.second->sessionEnd <= now)
            expired.push_back (entry.second);

    for (auto* c : expired)
        endConnection (*c, false);
}

int LoopbackListener::millisecondsToNextSessionEnd() const
{
    auto next = SteadyClock::time_point::max();

    for (auto& entry : watched)
        if (entry.second->hasSessionEnd)
            next = std::min (next, entry.second->sessionEnd);

    // Tells epoll_wait to sleep without a time limit.
    if (next == SteadyClock::time_point::max())
        return -1;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (next - SteadyClock::now()).count();
    // The cast drops fractions, so one is added to avoid waking just before the end: 4.6 ms left
    // gives 4, then 5. A session 3.2 ms overdue gives -3, then -2, and is raised to 0, since a
    // negative time-out would mean waiting forever.
    return (int) std::max<decltype (left)> (0, left + 1);
}
