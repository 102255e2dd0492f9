#include "link/LinkConnection.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace
{
    // The longest a writer blocked by a peer that stopped reading goes without checking whether its
    // thread is being stopped: this bounds the teardown of a link whose receiver has stalled.
    constexpr int writePollSliceMs = 2;

    // The reader sleeps until data arrives or the socket is shut down: every path that ends a
    // connection (disconnect, a loss the reader itself notices) shuts the socket down first, so it
    // needs no time-out, and an idle link costs no wake-ups at all.
    constexpr int readWaitsForever = -1;

   #if defined (MSG_NOSIGNAL)
    // A write to a peer that has gone must fail with EPIPE, not raise SIGPIPE in the host.
    constexpr int sendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
   #else
    constexpr int sendFlags = MSG_DONTWAIT;
   #endif

   #if defined (MSG_MORE)
    // Frames written while more are waiting are held back and leave with the last one: one trip
    // through the loopback and one wake-up of the receiver for the lot.
    constexpr int moreFollowsFlag = MSG_MORE;
   #else
    constexpr int moreFollowsFlag = 0;
   #endif

    void preventSigPipe ([[maybe_unused]] int handle)
    {
       #if defined (SO_NOSIGPIPE)
        int on = 1;
        setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
       #endif
    }

    void closeOnExec (int handle)
    {
        // A host that starts another program must not hand it our connection.
        fcntl (handle, F_SETFD, fcntl (handle, F_GETFD) | FD_CLOEXEC);
    }

    void disableNagle (int handle)
    {
        // Small frames must leave at once, not wait for the peer's acknowledgement.
        int on = 1;
        setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
    }

    /** Numeric forms of the addresses a host name resolves to, in the resolver's order. */
    juce::StringArray resolveAddresses (const juce::String& hostName)
    {
        juce::StringArray addresses;

        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;

        addrinfo* info = nullptr;

        if (getaddrinfo (hostName.toRawUTF8(), nullptr, &hints, &info) != 0)
            return addresses;

        for (auto* i = info; i != nullptr; i = i->ai_next)
        {
            char text[NI_MAXHOST] = {};

            if (getnameinfo (i->ai_addr, i->ai_addrlen, text, sizeof (text), nullptr, 0, NI_NUMERICHOST) == 0)
                addresses.addIfNotAlreadyThere (text);
        }

        freeaddrinfo (info);
        return addresses;
    }

    /** True if the socket ended up connected to itself: TCP lets a connect to a free local port
        that lies in the ephemeral range succeed against its own source port, and such a "peer"
        would hold the port the desktop application wants to listen on.
    */
    bool isConnectedToItself (int handle)
    {
        sockaddr_storage local {}, peer {};
        socklen_t localLength = sizeof (local), peerLength = sizeof (peer);

        return getsockname (handle, reinterpret_cast<sockaddr*> (&local), &localLength) == 0
            && getpeername (handle, reinterpret_cast<sockaddr*> (&peer), &peerLength) == 0
            && localLength == peerLength
            && std::memcmp (&local, &peer, localLength) == 0;
    }

    bool currentThreadShouldStop()
    {
        return juce::Thread::getCurrentThread() != nullptr && juce::Thread::currentThreadShouldExit();
    }
}

//==============================================================================
// Named within the 15 characters Linux allows for a thread name.
class LinkConnection::ReaderThread  : public juce::Thread
{
public:
    explicit ReaderThread (LinkConnection& c)  : juce::Thread ("Tambrello read"), owner (c) {}

    void run() override     { owner.runReader(); }

private:
    LinkConnection& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReaderThread)
};

/** Lets callbacks queued for the message thread reach the connection only while it is open. */
class LinkConnection::CallbackGate
{
public:
    explicit CallbackGate (LinkConnection& c)  : owner (c) {}

    template <typename Callback>
    void ifOpen (Callback&& callback)
    {
        const juce::ScopedLock sl (lock);

        if (open)
            callback (owner);
    }

    void setOpen (bool shouldBeOpen)
    {
        const juce::ScopedLock sl (lock);
        open = shouldBeOpen;
    }

    bool isOpen() const
    {
        const juce::ScopedLock sl (lock);
        return open;
    }

private:
    juce::CriticalSection lock;
    LinkConnection& owner;
    bool open = false;
};

//==============================================================================
LinkConnection::LinkConnection()
    : reader (std::make_unique<ReaderThread> (*this)),
      gate (std::make_shared<CallbackGate> (*this))
{
}

LinkConnection::~LinkConnection()
{
    // The subclass must have disconnected in its own destructor, or a queued callback could reach
    // its pure virtual functions.
    jassert (! gate->isOpen());

    disconnect (4000, Notify::no);
    reader.reset();
}

//==============================================================================
bool LinkConnection::connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs)
{
    disconnect();

    for (auto& address : resolveAddresses (hostName))
    {
        if (currentThreadShouldStop())
            return false;

        auto newSocket = std::make_unique<juce::StreamingSocket>();

        if (newSocket->connect (address, portNumber, timeOutMillisecs)
             && ! isConnectedToItself (newSocket->getRawSocketHandle()))
        {
            closeOnExec (newSocket->getRawSocketHandle());
            preventSigPipe (newSocket->getRawSocketHandle());
            disableNagle (newSocket->getRawSocketHandle());

            const juce::ScopedLock cl (connectLock);

            // The owner may be tearing down; it asks the connecting thread to stop first.
            if (currentThreadShouldStop())
                return false;

            installSocket (std::move (newSocket));
            return true;
        }
    }

    return false;
}

void LinkConnection::installSocket (std::unique_ptr<juce::StreamingSocket> newSocket)
{
    {
        const juce::ScopedWriteLock sl (socketLock);
        jassert (socket == nullptr);
        socket = std::move (newSocket);
        socketInstalled = true;
    }

    incoming.reset();
    installedAtMs = juce::Time::getMillisecondCounterHiRes();
    sentAFrame = false;
    framingBroken = false;
    gate->setOpen (true);
    readerRunning = true;
    deliveryPending = false;
    postConnectionState (true);
    reader->startThread();
}

void LinkConnection::disconnect (int timeoutMs, Notify notify)
{
    const juce::ScopedLock cl (connectLock);
    disconnectLocked (timeoutMs, notify);
}

void LinkConnection::disconnectLocked (int timeoutMs, Notify notify)
{
    reader->signalThreadShouldExit();
    shutDownSocket();
    reader->stopThread (timeoutMs);
    readerRunning = false;
    deleteSocket();

    if (notify == Notify::yes)
        reportLoss();

    upReported = false;
    gate->setOpen (false);
}

LinkConnection::LossReport LinkConnection::getLastLoss() const noexcept
{
    return { lastLossMillisecondsUp.load(), lastLossCarriedAudio.load(), lastLossBrokeFraming.load() };
}

bool LinkConnection::isConnected() const
{
    // Asked before every block is sent, so it takes no lock: both flags change only under
    // socketLock (or with the reader stopped), and a socket once installed stays connected until
    // it is deleted.
    return socketInstalled.load() && readerRunning.load();
}

void LinkConnection::shutDownSocket()
{
    // Shutting down (rather than closing) wakes a reader or writer blocked on the socket without
    // letting its descriptor number be reused while they still hold it.
    const juce::ScopedReadLock sl (socketLock);

    if (socket != nullptr && socket->getRawSocketHandle() >= 0)
        ::shutdown (socket->getRawSocketHandle(), SHUT_RDWR);
}

void LinkConnection::deleteSocket()
{
    const juce::ScopedWriteLock sl (socketLock);
    socketInstalled = false;
    socket.reset();
}

//==============================================================================
bool LinkConnection::sendMessage (const juce::MemoryBlock& message, bool moreFollows)
{
    // The desktop application reads a little-endian magic number and size in front of each message.
    const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (frameMagic),
                                     juce::ByteOrder::swapIfBigEndian ((juce::uint32) message.getSize()) };

    iovec pieces[2] = { { const_cast<juce::uint32*> (header), sizeof (header) },
                        { const_cast<void*> (message.getData()), message.getSize() } };

    const juce::ScopedReadLock sl (socketLock);

    if (socket == nullptr || socket->getRawSocketHandle() < 0)
        return false;

    const auto handle = socket->getRawSocketHandle();
    auto* piece = pieces;
    auto piecesLeft = message.getSize() > 0 ? 2 : 1;

    while (piecesLeft > 0)
    {
        msghdr frame {};
        frame.msg_iov = piece;
        frame.msg_iovlen = (decltype (frame.msg_iovlen)) piecesLeft;

        const auto written = ::sendmsg (handle, &frame, sendFlags | (moreFollows ? moreFollowsFlag : 0));

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;

            // The peer is not reading. Wait for room, but let a stop request or a closed
            // connection end the wait: a stopping thread must not be held here.
            pollfd waitForRoom { handle, POLLOUT, 0 };

            while (! currentThreadShouldStop())
            {
                const auto ready = ::poll (&waitForRoom, 1, writePollSliceMs);

                if (ready != 0 && ! (ready < 0 && errno == EINTR))
                    break;
            }

            if (currentThreadShouldStop())
                return false;

            continue;
        }

        auto remaining = (size_t) written;

        while (piecesLeft > 0 && remaining >= piece->iov_len)
        {
            remaining -= piece->iov_len;
            ++piece;
            --piecesLeft;
        }

        if (piecesLeft > 0)
        {
            piece->iov_base = static_cast<char*> (piece->iov_base) + remaining;
            piece->iov_len -= remaining;
        }
    }

    if (! sentAFrame.load (std::memory_order_relaxed))
        sentAFrame = true;

    return true;
}

//==============================================================================
void LinkConnection::runReader()
{
    while (! reader->threadShouldExit())
    {
        if (! readIncomingBytes())
        {
            if (! reader->threadShouldExit())
                handleLossFromReader();

            return;
        }
    }
}

bool LinkConnection::readIncomingBytes()
{
    juce::uint8 chunk[4096];
    ssize_t received = 0;

    {
        const juce::ScopedReadLock sl (socketLock);

        if (socket == nullptr || socket->getRawSocketHandle() < 0)
            return false;

        pollfd waitForData { socket->getRawSocketHandle(), POLLIN, 0 };
        const auto ready = ::poll (&waitForData, 1, readWaitsForever);

        if (ready == 0 || (ready < 0 && errno == EINTR))
            return true;

        if (ready < 0)
            return false;

        received = ::recv (socket->getRawSocketHandle(), chunk, sizeof (chunk), MSG_DONTWAIT);

        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
    }

    // An orderly close, an error, or bytes that break the framing: the connection is gone either way.
    if (received <= 0)
    {
        // A close in the middle of a frame breaks the framing as much as a wrong magic number.
        if (received == 0 && ! incoming.isAtFrameBoundary())
            framingBroken = true;

        return false;
    }

    if (incoming.consume (chunk, (size_t) received))
        return true;

    framingBroken = true;
    return false;
}

void LinkConnection::handleLossFromReader()
{
    readerRunning = false;
    shutDownSocket();
    deleteSocket();
    reportLoss();
}

void LinkConnection::reportLoss()
{
    if (upReported.exchange (false))
    {
        lastLossMillisecondsUp = juce::Time::getMillisecondCounterHiRes() - installedAtMs.load();
        lastLossCarriedAudio = sentAFrame.load();
        lastLossBrokeFraming = framingBroken.load();
        postConnectionState (false);
    }
}

//==============================================================================
void LinkConnection::postConnectionState (bool isUp)
{
    if (isUp)
        upReported = true;

    juce::MessageManager::callAsync ([weakGate = std::weak_ptr<CallbackGate> (gate), isUp]
    {
        if (auto strongGate = weakGate.lock())
            strongGate->ifOpen ([isUp] (LinkConnection& owner)
            {
                if (isUp)
                    owner.connectionMade();
                else
                    owner.connectionLost();
            });
    });
}

void LinkConnection::postMessage (const void* data, size_t size)
{
    // The link uses nothing the peer sends, so a flood is dropped rather than queued.
    if (deliveryPending.exchange (true))
        return;

    juce::MessageManager::callAsync ([weakGate = std::weak_ptr<CallbackGate> (gate),
                                      message = juce::MemoryBlock (data, size)]
    {
        if (auto strongGate = weakGate.lock())
            strongGate->ifOpen ([&message] (LinkConnection& owner)
            {
                owner.deliveryPending = false;
                owner.messageReceived (message);
            });
    });
}
