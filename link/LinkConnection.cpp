#include "link/LinkConnection.h"

#include "link/SocketCalls.h"
#include "link/ThreadStopping.h"

#include <cstring>
#include <new>

namespace
{
    // The longest a writer blocked by a peer that stopped reading goes without checking whether its
    // thread is being stopped: this bounds the teardown of a link whose receiver has stalled.
    constexpr int writePollSliceMs = 2;

    // The reader sleeps until data arrives or the socket is shut down: every path that ends a
    // connection (disconnect, a loss the reader itself notices) shuts the socket down first, so it
    // needs no time-out, and an idle link costs no wake-ups at all.
    constexpr int readWaitsForever = -1;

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

    for (auto& address : SocketCalls::resolveAddresses (hostName))
    {
        if (currentThreadShouldStop())
            return false;

        auto newSocket = std::make_unique<juce::StreamingSocket>();

        if (newSocket->connect (address, portNumber, timeOutMillisecs)
             && ! SocketCalls::isConnectedToItself (newSocket->getRawSocketHandle()))
        {
            SocketCalls::prepareConnected (newSocket->getRawSocketHandle());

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
    ThreadStopping::stopWithoutKilling (*reader, timeoutMs);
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
        SocketCalls::shutDown (socket->getRawSocketHandle());
}

void LinkConnection::deleteSocket()
{
    const juce::ScopedWriteLock sl (socketLock);
    socketInstalled = false;
    socket.reset();
}

//==============================================================================
namespace
{
    constexpr size_t frameHeaderBytes = 8;

    // Frames of ordinary blocks (up to 8192 stereo samples, 64 kB) keep their buffer between writes.
    constexpr size_t maxKeptAppendBufferBytes = 256 * 1024;

    // The desktop application reads a little-endian magic number and size in front of each message.
    void writeFrameHeader (void* dest, juce::uint32 magic, size_t messageSize) noexcept
    {
        const juce::uint32 header[2] = { juce::ByteOrder::swapIfBigEndian (magic),
                                         juce::ByteOrder::swapIfBigEndian ((juce::uint32) messageSize) };
        std::memcpy (dest, header, sizeof (header));
    }
}

bool LinkConnection::sendMessage (const juce::MemoryBlock& message, bool moreFollows)
{
    char header[frameHeaderBytes];
    writeFrameHeader (header, frameMagic, message.getSize());

    SocketCalls::Piece pieces[2] = { { header, sizeof (header) },
                                     { message.getData(), message.getSize() } };

    return writeAll (pieces, message.getSize() > 0 ? 2 : 1, moreFollows);
}

void* LinkConnection::appendFrame (size_t messageSize)
{
    const auto needed = appendedBytes + frameHeaderBytes + messageSize;

    if (needed > appendedCapacity)
    {
        // Grows by at least half again, so a run of frames that outgrow it reallocates rarely.
        const auto newCapacity = juce::jmax (needed, appendedCapacity + appendedCapacity / 2);
        juce::HeapBlock<char> bigger (newCapacity);

        if (bigger == nullptr)
            throw std::bad_alloc();

        if (appendedBytes > 0)
            std::memcpy (bigger.get(), appended.get(), appendedBytes);

        appended.swapWith (bigger);
        appendedCapacity = newCapacity;
    }

    auto* frame = appended.get() + appendedBytes;
    writeFrameHeader (frame, frameMagic, messageSize);
    appendedBytes = needed;
    return frame + frameHeaderBytes;
}

bool LinkConnection::sendAppendedFrames()
{
    if (appendedBytes == 0)
        return true;

    SocketCalls::Piece piece { appended.get(), appendedBytes };
    appendedBytes = 0;
    const auto written = writeAll (&piece, 1, false);

    // A host that once sent a huge block (an offline render) should not leave every link holding a
    // buffer that size for the rest of the session.
    if (appendedCapacity > maxKeptAppendBufferBytes)
    {
        appended.free();
        appendedCapacity = 0;
    }

    return written;
}

bool LinkConnection::writeAll (SocketCalls::Piece* pieces, int numPieces, bool moreFollows)
{
    const juce::ScopedReadLock sl (socketLock);

    if (socket == nullptr || socket->getRawSocketHandle() < 0)
        return false;

    const auto handle = socket->getRawSocketHandle();
    auto* piece = pieces;
    auto piecesLeft = numPieces;

    while (piecesLeft > 0)
    {
        size_t written = 0;
        const auto outcome = SocketCalls::sendSome (handle, piece, piecesLeft, moreFollows, written);

        if (outcome == SocketCalls::Outcome::failed)
            return false;

        if (outcome == SocketCalls::Outcome::wouldBlock)
        {
            // The peer is not reading. Wait for room, but let a stop request or a closed
            // connection end the wait: a stopping thread must not be held here.
            while (! currentThreadShouldStop())
                if (SocketCalls::waitUntilWritable (handle, writePollSliceMs) != 0)
                    break;

            if (currentThreadShouldStop())
                return false;

            continue;
        }

        auto remaining = written;

        while (piecesLeft > 0 && remaining >= piece->size)
        {
            remaining -= piece->size;
            ++piece;
            --piecesLeft;
        }

        if (piecesLeft > 0)
        {
            piece->data = static_cast<const char*> (piece->data) + remaining;
            piece->size -= remaining;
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
    size_t received = 0;

    {
        const juce::ScopedReadLock sl (socketLock);

        if (socket == nullptr || socket->getRawSocketHandle() < 0)
            return false;

        const auto ready = SocketCalls::waitUntilReadable (socket->getRawSocketHandle(), readWaitsForever);

        if (ready == 0)
            return true;

        if (ready < 0)
            return false;

        const auto outcome = SocketCalls::receiveSome (socket->getRawSocketHandle(), chunk, sizeof (chunk), received);

        if (outcome == SocketCalls::Outcome::wouldBlock)
            return true;

        if (outcome == SocketCalls::Outcome::failed)
            return false;
    }

    // An orderly close, an error, or bytes that break the framing: the connection is gone either way.
    if (received == 0)
    {
        // A close in the middle of a frame breaks the framing as much as a wrong magic number.
        if (! incoming.isAtFrameBoundary())
            framingBroken = true;

        return false;
    }

    if (incoming.consume (chunk, received))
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
