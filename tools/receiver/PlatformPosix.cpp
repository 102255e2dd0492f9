/*
 * Implements the platform layer on POSIX with plain system calls. Stop requests go through a pipe:
 * the signal handler writes the signal number into it, and the read end is handed out to be polled
 * next to the sockets, so that a signal becomes ordinary input to a poll loop. installStopRequests
 * has to succeed before readStopRequest has anything to read. Socket errors are errno values, so
 * lastSocketError must be asked before another call can overwrite them.
 */
#include "Platform.h"

#if ! defined(_WIN32)
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace receiver::platform
{

namespace
{
    int stopPipe[2] = { -1, -1 };

    // Runs in signal context, so it sticks to write, which is async-signal-safe, and restores
    // errno for the code it interrupted. If the pipe is full the byte is lost without blocking,
    // but the bytes already in it still make it readable.
    extern "C" void onStopSignal (int signalNumber)
    {
        const int savedErrno = errno;
        const auto byte = (unsigned char) signalNumber;
        [[maybe_unused]] const auto written = ::write (stopPipe[1], &byte, 1);
        errno = savedErrno;
    }
}

bool startSockets (std::string&) { return true; }
void closeSocket (Socket socket) { ::close (socket); }
int lastSocketError() { return errno; }
std::string describeSocketError (int error) { return std::strerror (error); }
bool isInterrupted (int error) { return error == EINTR; }
bool isWouldBlock (int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool isAbortedConnection (int error) { return error == ECONNABORTED || error == EPROTO; }

bool makeNonBlocking (Socket socket)
{
    const int flags = ::fcntl (socket, F_GETFL);
    return flags >= 0 && ::fcntl (socket, F_SETFL, flags | O_NONBLOCK) == 0
           && ::fcntl (socket, F_SETFD, FD_CLOEXEC) == 0;
}

int pollSockets (std::vector<PollEntry>& entries, int timeoutMilliseconds)
{
    return ::poll (entries.data(), (nfds_t) entries.size(), timeoutMilliseconds); // poll skips negative fds
}

long receive (Socket socket, unsigned char* buffer, size_t size) { return (long) ::recv (socket, buffer, size, 0); }

Socket installStopRequests (std::string& error)
{
    if (::pipe (stopPipe) != 0)
        return (error = std::strerror (errno)), invalidSocket;

    // Both ends are set up before the handlers go in, so no signal can reach a handler whose write
    // might block.
    for (int fd : stopPipe)
        if (::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK) != 0 || ::fcntl (fd, F_SETFD, FD_CLOEXEC) != 0)
            return (error = std::strerror (errno)), invalidSocket;

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);

    // A peer that vanishes must never kill the receiver; errors come back from the calls instead.
    if (::sigaction (SIGINT, &action, nullptr) != 0 || ::sigaction (SIGTERM, &action, nullptr) != 0
        || ::sigaction (SIGPIPE, &ignore, nullptr) != 0)
        return (error = std::strerror (errno)), invalidSocket;

    return stopPipe[0];
}

int readStopRequest (Socket stopHandle)
{
    unsigned char signalNumber = 0;
    return ::read (stopHandle, &signalNumber, 1) == 1 ? signalNumber : -1;
}

bool isTerminal (std::FILE* stream) { return ::isatty (fileno (stream)) != 0; }

int terminalColumns (std::FILE* stream)
{
    winsize size {};
    return ::ioctl (fileno (stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

} // namespace receiver::platform
#endif
