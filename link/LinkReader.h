#pragma once

#include "link/ConnectionLosses.h"
#include "link/IncomingFrames.h"
#include "link/LinkSocket.h"

#include <functional>

//==============================================================================
/**
    The connection's reader thread: reads what the peer sends through a small fixed buffer,
    follows its framing (see IncomingFrames), discards it, and notices the loss of the connection.

    An orderly close, a failed socket, or bytes that break
    the framing (a wrong magic number, or a close in the middle of a frame, both recorded in the
    connection's losses) end the thread; unless it was asked to stop, it then calls the loss
    callback, on its own thread.
*/
class LinkReader : public juce::Thread
{
public:
    LinkReader (LinkSocket& socketToRead, ConnectionLosses& lossesToRecord, juce::uint32 frameMagic,
                std::function<void()> onLoss);

    /** Starts reading a newly installed socket, at a frame boundary. */
    void start();

    /** Asks the thread to stop, wakes it from its read by shutting the socket down, and waits for
        it to end: up to timeoutMs, then without killing it (see ThreadStopping).
    */
    void stop (int timeoutMs);

    void run() override;

private:
    bool readIncomingBytes();

    LinkSocket& socket;
    ConnectionLosses& losses;
    IncomingFrames incoming;
    std::function<void()> lossCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkReader)
};
