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
bool LinkConnection::connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs)
{
    disconnect();

    for (auto& address : SocketCalls::resolveAddresses (hostName))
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
    readerRunning = true;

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
    readerRunning = false;
    socket.close();

    if (notify == Notify::yes)
        reportLoss();

    losses.forgetConnection();
    gate->setOpen (false);
}

bool LinkConnection::isConnected() const
{
    // Asked before every block is sent, so it takes no lock: both flags change only under the
    // socket's lock (or with the reader stopped), and a socket once installed stays connected
    // until it is closed.
    return socket.isInstalled() && readerRunning.load();
}

//==============================================================================
bool LinkConnection::send (OutgoingFrames& frames)
{
    if (frames.isEmpty())
        return true;

    const auto written = socket.writeAll (frames.getData(), frames.getNumBytes(), [this] { losses.frameSent(); });
    frames.clear();
    return written;
}

//==============================================================================
void LinkConnection::handleLossFromReader()
{
    readerRunning = false;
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
