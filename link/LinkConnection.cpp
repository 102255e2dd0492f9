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
    up = true;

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
    up = false;
    socket.close();

    if (notify == Notify::yes)
        reportLoss();

    losses.forgetConnection();
    gate->setOpen (false);
}

//==============================================================================
bool LinkConnection::send (const void* first, size_t firstSize, const void* second, size_t secondSize)
{
    if (firstSize + secondSize == 0)
        return true;

    return socket.writeAll ({ { first, firstSize }, { second, secondSize } }, [this] { losses.frameSent(); });
}

//==============================================================================
void LinkConnection::handleLossFromReader()
{
    up = false;
    socket.shutDown();
    socket.close();
    reportLoss();
}

void LinkConnection::reportLoss()
{
    if (losses.claimLoss())
        postConnectionState (false);
}

void LinkConnection::postConnectionState (bool isUp)
{
    gate->post ([this, isUp]
    {
        if (isUp)
            connectionMade();
        else
            connectionLost();
    });
}
