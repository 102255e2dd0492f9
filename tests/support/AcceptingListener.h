#pragma once

// Test support without JUCE: a stand-in for the desktop application that only accepts.

#include <atomic>
#include <thread>

/** A loopback listener on a port the OS picks: it accepts every connection and reads and discards
    whatever arrives, on a thread of its own, until it is destroyed.
*/
class AcceptingListener
{
public:
    AcceptingListener();
    ~AcceptingListener();

    AcceptingListener (const AcceptingListener&) = delete;
    AcceptingListener& operator= (const AcceptingListener&) = delete;

    /** 0 if no port could be bound. */
    int getPort() const             { return port; }
    int getNumAccepted() const      { return numAccepted.load(); }

private:
    void serve();

    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> numAccepted { 0 };
    std::thread thread;
};
