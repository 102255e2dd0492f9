#include "link/LinkConnection.h"

#include "link/SocketCalls.h"
#include "link/ThreadStopping.h"

LinkConnection::LinkConnection() = default;

LinkConnection::~LinkConnection()
{
    // The subclass must have disconnected in its own destructor, or a queued callback could reach
    // its pure virtual functions.
    jassert (! gate->isOpen());

    disconnect (4000, Notify::no);
}

//==============================================================================
bool LinkConnection::connectToSocket (const juce::StringArray& addresses, int portNumber, int timeOutMillisecs)
{
    disconnect();

    for (auto& address : addresses)
    {
        if (ThreadStopping::currentThreadIsStopping())
            return false;

        auto newSocket = std::make_unique<juce::StreamingSocket>();

        if (newSocket->connect (address, portNumber, timeOutMillisecs)
            && ! SocketCalls::isConnectedToItself (newSocket->getRawSocketHandle()))
        {
            SocketCalls::prepareConnected (newSocket->getRawSocketHandle());

            const juce::ScopedLock cl (connectLock);

            // The owner may be tearing down; it asks the connecting thread to stop first.
            if (ThreadStopping::currentThreadIsStopping())
                return false;

            installSocket (std::move (newSocket));
            return true;
        }
    }

    return false;
}

void LinkConnection::installSocket (std::unique_ptr<juce::StreamingSocket> newSocket)
{
    socket.install (std::move (newSocket));
    losses.connectionUp();
    gate->setOpen (true);
    raiseConnectionId();

    // Queued before the reader starts, so that connectionMade always comes before the loss the
    // reader may notice.
    postConnectionState (true);
    reader.start();
}

void LinkConnection::disconnect (int timeoutMs, Notify notify)
{
    const juce::ScopedLock cl (connectLock);
    disconnectLocked (timeoutMs, notify);
}

void LinkConnection::disconnectLocked (int timeoutMs, Notify notify)
{
    reader.stop (timeoutMs);
    lowerConnectionId();
    socket.close();

    if (notify == Notify::yes)
        reportLoss();

    losses.forgetConnection();
    gate->setOpen (false);
}

//==============================================================================
bool LinkConnection::send (ConnectionId to, const void* first, size_t firstSize, const void* second, size_t secondSize)
{
    if (firstSize + secondSize == 0)
        return true;

    // Checked under the socket's lock, which a new socket's installation waits for: the socket
    // written to is the one that was up as `to`.
    return socket.writeAll ({ { first, firstSize }, { second, secondSize } },
                            [this, to] { return getConnectionId() == to; }, [this] { losses.frameSent(); });
}

//==============================================================================
void LinkConnection::handleLossFromReader()
{
    lowerConnectionId();
    socket.shutDown();
    socket.close();
    reportLoss();
}

void LinkConnection::reportLoss()
{
    if (losses.claimLoss())
        postConnectionState (false);
}

void LinkConnection::raiseConnectionId() noexcept
{
    // Only ever from down (installation follows a disconnect), so the id turns odd.
    jassert (! isConnected());
    connectionId.fetch_add (1, std::memory_order_acq_rel);
}

void LinkConnection::lowerConnectionId() noexcept
{
    // The reader's loss and a disconnect may both lower it: only the first one counts.
    auto id = connectionId.load (std::memory_order_acquire);

    while (isUp (id) && ! connectionId.compare_exchange_weak (id, id + 1, std::memory_order_acq_rel)) {}
}

void LinkConnection::postConnectionState (bool isUp)
{
    gate->post ([this, isUp] {
        if (isUp)
            connectionMade();
        else
            connectionLost();
    });
}
