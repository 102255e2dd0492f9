#pragma once

#include "Connection.h"
#include "Platform.h"
#include "StatusDisplay.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace receiver
{

/**
    The receiver's socket side: a listening socket on 127.0.0.1 and a single-threaded poll loop
    that accepts any number of plug-in connections and feeds what each one sends to its own
    Connection. Nothing is ever sent back: the plug-in expects silence.

    A connection that breaks the framing, fails or is closed by its peer is closed on its own;
    the others carry on.
*/
class Receiver
{
public:
    Receiver (std::string outputFolder, StatusDisplay& display);
    ~Receiver();

    Receiver (const Receiver&) = delete;
    Receiver& operator= (const Receiver&) = delete;

    /** Binds 127.0.0.1:port (0 lets the system choose) and listens.
        On failure returns false and sets error to a one-line reason.
    */
    bool listen (uint16_t port, std::string& error);

    /** The port actually bound. */
    uint16_t getPort() const noexcept { return port; }

    /** Runs the loop until stopHandle becomes readable (see platform::installStopRequests), then
        closes every connection and its file and prints one summary line per connection. Returns
        the exit code.
    */
    int run (platform::Socket stopHandle);

private:
    //==============================================================================
    struct Client
    {
        platform::Socket fd = platform::invalidSocket;
        std::unique_ptr<Connection> connection;
    };

    void acceptAll();
    void readFrom (Client& client, size_t maxBytes);
    void closeClient (Client& client, const std::string& reason, bool announce);
    void shutDown();

    std::string outputFolder;
    StatusDisplay& display;
    platform::Socket listenFd = platform::invalidSocket;
    uint16_t port = 0;
    int nextId = 1;
    std::vector<Client> clients;
    std::map<int, std::string> endedSummaries; // by connection id, for the summary at exit
    std::vector<unsigned char> readBuffer;
    StatusDisplay::Clock::time_point acceptPausedUntil;
};

} // namespace receiver
