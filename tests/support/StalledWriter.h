#pragma once

#include <string>

/**
    Tells, from inside the process, whether a thread of it is held in a write to a loopback reader
    that has stopped reading, so that pushing work to that thread meanwhile finds it busy and
    never asleep. It holds when all of these are seen at once:

    - the process's one socket connected to the reader's port has a closed window with nothing
      unacknowledged: no byte can leave it and no room can free up in its send buffer until the
      reader reads again;
    - the one thread with the writer's name waits in the kernel, in a system call other than
      futex (a futex is how a queue thread sleeps with nothing to do, or waits for a lock).

    While the reader keeps not reading, a writer seen so stays so: waiting for room that cannot
    come. Linux only (procfs and TCP_INFO); elsewhere it never holds.
*/
class StalledWriter
{
public:
    /** threadName as Linux keeps it (at most 15 characters); readerPort the reader's loopback port. */
    StalledWriter (std::string threadName, int readerPort);

    /** Looks again; any thread. */
    bool isHeldInWrite() const;

    /** What the last look saw, for a failure message. */
    const std::string& describeLastLook() const noexcept { return lastLook; }

private:
    bool isWindowClosedWithNothingInFlight() const;
    bool isWriterWaitingOutsideFutex() const;

    const std::string threadName;
    const int readerPort;
    mutable std::string lastLook;
};
