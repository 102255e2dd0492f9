/*
 * Serves all connections on one thread: a poll loop reads from the sockets that are ready and
 * hands the bytes to the Connection belonging to each. listen must succeed before run. A pass
 * reads from the existing clients, erases the closed ones, accepts new ones, then refreshes the
 * display and, when due, the file headers. closeClient only marks a client by an invalid fd, so
 * indices hold while a pass is reading. Summaries of ended connections are kept by id until
 * shutDown prints them.
 */
#include "Receiver.h"

#include <algorithm>
#include <csignal>
#include <cstring>

namespace receiver
{

namespace
{
    constexpr size_t readChunkSize = 64 * 1024;

    // Bytes read from one connection per loop pass, so that a fast sender cannot starve the others.
    constexpr size_t readBudgetPerPass = 2 * 1024 * 1024;

    // What is still read from each connection when stopping, so that audio already sent is kept
    // without letting a sender that never pauses hold the exit up.
    constexpr size_t readBudgetAtExit = 64 * 1024 * 1024;

    constexpr auto headerUpdateInterval = std::chrono::seconds (1);
    constexpr auto acceptRetryDelay = std::chrono::seconds (1);

    std::string describeAddress (const sockaddr_in& address)
    {
        char text[INET_ADDRSTRLEN] = "?";
        ::inet_ntop (AF_INET, &address.sin_addr, text, sizeof (text));
        return std::string (text) + ":" + std::to_string (ntohs (address.sin_port));
    }

    const char* signalName (int signalNumber)
    {
        switch (signalNumber)
        {
            case SIGINT:  return "SIGINT";
            case SIGTERM: return "SIGTERM";
            // Also covers the -1 that readStopRequest returns when it could not read a byte.
            default:      return "a signal";
        }
    }
}

Receiver::Receiver (std::string folder, StatusDisplay& statusDisplay)
    : outputFolder (std::move (folder)), display (statusDisplay), readBuffer (readChunkSize)
{}

// Closes what is still open, such as the listener when run was never called. After a normal run
// only the listener is left, since shutDown empties the client list.
Receiver::~Receiver()
{
    for (auto& client : clients)
        if (client.fd != platform::invalidSocket)
            platform::closeSocket (client.fd);

    if (listenFd != platform::invalidSocket)
        platform::closeSocket (listenFd);
}

bool Receiver::listen (uint16_t requestedPort, std::string& error)
{
    const auto where = "127.0.0.1:" + std::to_string (requestedPort);
    if (! platform::startSockets (error))
        return false;

    listenFd = ::socket (AF_INET, SOCK_STREAM, 0);

    if (listenFd == platform::invalidSocket)
    {
        error = "cannot create a socket: " + platform::describeSocketError (platform::lastSocketError());
        return false;
    }

#if ! defined(_WIN32)
    // Lets a restarted receiver take the port while the last run's connections sit in TIME_WAIT;
    // it does not let two receivers listen on the same port. (Winsock's SO_REUSEADDR would let
    // them; there a port in TIME_WAIT can be bound again without it.)
    const int on = 1;
    ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
#endif

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK); // loopback only: the plug-in runs on the same machine
    address.sin_port = htons (requestedPort);

    // The listener has to be non-blocking because acceptAll keeps calling accept until it would
    // block. On failure listenFd stays set, and the destructor closes it.
    if (::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listenFd, SOMAXCONN) != 0 || ! platform::makeNonBlocking (listenFd))
    {
        error = "cannot listen on " + where + ": " + platform::describeSocketError (platform::lastSocketError());
        return false;
    }

    // With requestedPort 0 the system picks the port, so the real one is read back from the
    // socket; for a fixed port this gives the same number.
    socklen_t length = sizeof (address);

    if (::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        error = "cannot read the bound port: " + platform::describeSocketError (platform::lastSocketError());
        return false;
    }

    port = ntohs (address.sin_port);
    return true;
}

int Receiver::run (platform::Socket stopHandle)
{
    auto nextHeaderUpdate = StatusDisplay::Clock::now() + headerUpdateInterval;
    // Waiting no longer than the display's update interval keeps the display and the file headers
    // up to date even when no socket has anything to say.
    const auto pollTimeout =
        (int) std::chrono::duration_cast<std::chrono::milliseconds> (display.getUpdateInterval()).count();
    std::vector<platform::PollEntry> fds;
    int exitCode = 0;
    int stopSignal = 0;

    while (stopSignal == 0)
    {
        const auto now = StatusDisplay::Clock::now();

        fds.clear();
        fds.push_back ({ stopHandle, POLLIN, 0 });
        // The slots are fixed: 0 is the stop handle, 1 the listener, and client i sits at i + 2. A
        // paused listener is replaced by an invalid socket rather than left out, so that these
        // indices still hold.
        fds.push_back (
            { now >= acceptPausedUntil ? listenFd : platform::invalidSocket, POLLIN, 0 }); // skipped when invalid

        for (auto& client : clients)
            fds.push_back ({ client.fd, POLLIN, 0 });

        if (platform::pollSockets (fds, pollTimeout) < 0)
        {
            const auto error = platform::lastSocketError();

            if (platform::isInterrupted (error))
                continue;

            display.printEvent ("poll failed: " + platform::describeSocketError (error) + "; stopping");
            exitCode = 1;
            break;
        }

        // Leaving at once skips the clients that are ready in this pass; what they have sent is
        // picked up by the last read in shutDown.
        if (fds[0].revents != 0)
        {
            stopSignal = platform::readStopRequest (stopHandle);
            break;
        }

        // Existing clients first: accepting appends to the list that fds[2...] mirrors.
        for (size_t i = 0; i + 2 < fds.size(); ++i)
            if (fds[i + 2].revents != 0)
                readFrom (clients[i], readBudgetPerPass);

        // Erasing has to wait until the read loop is done, as it shifts the clients and would
        // break their match with fds. It must also come before the statuses are gathered, because
        // a closed client has no connection left to ask.
        clients.erase (std::remove_if (clients.begin(), clients.end(),
                                       [] (const Client& c) { return c.fd == platform::invalidSocket; }),
                       clients.end());

        if (fds[1].revents != 0)
            acceptAll();

        // Passed as pointers to non-const because the display writes back: it resets a
        // connection's peak once it has shown it.
        std::vector<ConnectionStatus*> statuses;

        for (auto& client : clients)
            statuses.push_back (&client.connection->getStatus());

        const auto after = StatusDisplay::Clock::now();
        display.update (statuses, after);

        if (after >= nextHeaderUpdate)
        {
            // Counted from the present time, not from the old due time, so a pass that took
            // several seconds leads to one late update rather than a burst.
            nextHeaderUpdate = after + headerUpdateInterval;

            for (auto& client : clients)
                client.connection->updateFileHeader();
        }
    }

    // Also empties the live lines; otherwise the printEvent calls below would draw the block again
    // under each closing line.
    display.clearLive();

    if (stopSignal != 0)
        display.printEvent (std::string ("stopping on ") + signalName (stopSignal));

    shutDown();
    return exitCode;
}

//==============================================================================
void Receiver::acceptAll()
{
    for (;;)
    {
        sockaddr_in peer {};
        socklen_t length = sizeof (peer);
        const auto fd = ::accept (listenFd, reinterpret_cast<sockaddr*> (&peer), &length);

        if (fd == platform::invalidSocket)
        {
            const auto error = platform::lastSocketError();

            // These errors concern a single attempt, not the listener, so the next pending
            // connection is tried at once.
            if (platform::isInterrupted (error) || platform::isAbortedConnection (error))
                continue;

            if (! platform::isWouldBlock (error))
            {
                // Out of descriptors or memory: the pending connection keeps the listener readable,
                // so stop polling it for a while rather than spin.
                display.printEvent ("cannot accept a connection: " + platform::describeSocketError (error)
                                    + "; retrying in 1 s");
                acceptPausedUntil = StatusDisplay::Clock::now() + acceptRetryDelay;
            }

            return;
        }

        // readFrom reads until the socket would block, so a blocking one would stall the only
        // thread and every other connection with it.
        if (! platform::makeNonBlocking (fd))
        {
            display.printEvent ("cannot set up an accepted socket: "
                                + platform::describeSocketError (platform::lastSocketError()) + "; dropped it");
            platform::closeSocket (fd);
            continue;
        }

        // Ids count up from 1 and are not reused, so they can serve as keys in endedSummaries
        // after the connection is gone.
        const int id = nextId++;

        Client client;
        client.fd = fd;
        client.connection = std::make_unique<Connection> (
            id, outputFolder, [this] (const std::string& line) { display.printEvent (line); });
        clients.push_back (std::move (client));

        display.printEvent ("connection " + std::to_string (id) + " opened from " + describeAddress (peer));
    }
}

// Reads until the socket would block, the connection ends or the budget is used up. The budget is
// checked before each read, so the total can pass it by less than one chunk; with full 64 KiB
// chunks, 2 MiB takes 32 reads. Data left over makes the next poll report the socket again. The
// client may be closed on return, which callers see from its fd.
void Receiver::readFrom (Client& client, size_t maxBytes)
{
    for (size_t total = 0; total < maxBytes;)
    {
        const auto received = platform::receive (client.fd, readBuffer.data(), readBuffer.size());

        if (received > 0)
        {
            total += (size_t) received;

            if (! client.connection->receive (readBuffer.data(), (size_t) received))
            {
                closeClient (client, {}, false); // the framing-error line is already out
                return;
            }
        }
        else if (received == 0)
        {
            // Zero bytes is the peer's orderly end of stream, not an error, so no reason is given.
            closeClient (client, {}, true);
            return;
        }
        else if (const auto error = platform::lastSocketError(); ! platform::isInterrupted (error))
        {
            // Would-block only means that there is no more data for now, so the client stays open.
            // An interrupted read does not get here: the loop simply tries again.
            if (! platform::isWouldBlock (error))
                closeClient (client, "read error: " + platform::describeSocketError (error), true);

            return;
        }
    }
}

// The order matters: the summary is taken after close and before reset destroys the Connection.
// The Client stays in the list with an invalid fd for the caller to remove. It must not be closed
// a second time, as its connection is null by then.
void Receiver::closeClient (Client& client, const std::string& reason, bool announce)
{
    client.connection->close (reason, announce);
    endedSummaries[client.connection->getId()] = client.connection->getSummary();
    client.connection.reset();
    platform::closeSocket (client.fd);
    client.fd = platform::invalidSocket;
}

void Receiver::shutDown()
{
    for (auto& client : clients)
    {
        // This read can close the client itself, at the end of the stream or on an error, hence
        // the check before closing it here.
        readFrom (client, readBudgetAtExit);

        if (client.fd != platform::invalidSocket)
            closeClient (client, "open at exit", false);
    }

    clients.clear();

    // The map is ordered by id, so the summaries appear in the order the connections were opened:
    // if connection 2 ended before connection 1, 1 is still printed first.
    for (auto& [id, summary] : endedSummaries)
        display.printEvent (summary);
}

} // namespace receiver
