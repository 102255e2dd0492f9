#pragma once

// Test support for Windows: a stand-in for the desktop application, on Winsock.

#include <atomic>
#include <thread>

/**
    A TCP listener on 127.0.0.1 at a port the system picks, standing in for the desktop
    application in the Windows tests: one thread of its own accepts every connection and either
    reads and throws away whatever arrives, or never reads (its peer's writes stall once the
    socket buffers are full). Destroying it closes everything.
*/
class WinsockListener
{
public:
    enum class Behaviour
    {
        discard,
        stall
    };

    explicit WinsockListener (Behaviour behaviourToUse);
    ~WinsockListener();

    bool isListening() const noexcept { return port != 0; }
    int getPort() const noexcept { return port; }

    int getNumAccepted() const noexcept { return numAccepted.load(); }
    long long getNumBytesRead() const noexcept { return numBytesRead.load(); }

    WinsockListener (const WinsockListener&) = delete;
    WinsockListener& operator= (const WinsockListener&) = delete;

private:
    void run();

    const Behaviour behaviour;
    bool started = false;
    unsigned long long listenSocket;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> numAccepted { 0 };
    std::atomic<long long> numBytesRead { 0 };
    std::thread thread;
};
