#pragma once

#include <string>

/**
    Tells, from inside the process, whether the link's writes to a loopback reader that has
    stopped reading have stalled, so that pushing to that link meanwhile wakes nobody: its frames
    wait until the socket takes more. Ask after each push to the link; it holds when all of these
    are seen 20 ms after the push:

    - the process's one socket connected to the reader's port has a closed window with nothing
      unacknowledged: no byte can leave it and no room can free up in its send buffer until the
      reader reads again;
    - its send queue holds no more bytes than at the last look, before the push: the socket took
      none of the pushed frame (the kernel grows a send buffer for a while, so a closed window
      alone does not show a writer that has to wait);
    - the one thread with the writer's name sleeps (in futex): it tried, and waits for room.

    While the reader keeps not reading, a link seen so stays so: waiting for room that cannot
    come. Linux only (procfs, TCP_INFO and SIOCOUTQ); elsewhere it never holds.
*/
class StalledWriter
{
public:
    /** threadName as Linux keeps it (at most 15 characters); readerPort the reader's loopback port. */
    StalledWriter (std::string threadName, int readerPort);

    /** Looks again; any thread. */
    bool isStalled() const;

    /** What the last look saw, for a failure message. */
    const std::string& describeLastLook() const noexcept { return lastLook; }

private:
    bool isWindowClosedWithNothingInFlight() const;
    bool isWriterAsleep() const;

    const std::string threadName;
    const int readerPort;
    mutable std::string lastLook;
    mutable int lastBytesQueued = -1; // at the last look
};
