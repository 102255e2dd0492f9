/*
 * Implements the platform layer on Winsock and the console API. installStopRequests starts
 * Winsock, builds a connected loopback socket pair and registers a console handler; from then on
 * the handler sends one byte per event from its own thread, and readStopRequest takes it from the
 * other end. Polling works on a filtered copy of the caller's entries, with the results copied
 * back by position.
 */
#include "Platform.h"

#if defined(_WIN32)
#include <algorithm>
#include <csignal>
#include <io.h>
#include <windows.h>

namespace receiver::platform
{

namespace
{
    // Winsock cannot wait on a pipe, so a stop request arrives as a byte on a loopback socket
    // pair: the console control handler (which runs on a thread of its own) writes, the poll
    // loop reads.
    SOCKET stopWriteEnd = INVALID_SOCKET;

    // Ctrl-C is sent as SIGINT and every other event as SIGTERM. Returning TRUE marks the event as
    // handled, so the default handler, which would end the process, does not run.
    BOOL WINAPI onConsoleControl (DWORD event)
    {
        const char request = event == CTRL_C_EVENT ? (char) SIGINT : (char) SIGTERM;
        ::send (stopWriteEnd, &request, 1, 0);

        // Closing the console ends the process once this returns: give the loop time to close its files.
        if (event == CTRL_CLOSE_EVENT)
            ::Sleep (5000);

        return TRUE;
    }

    // Winsock has no socketpair, so one is made by hand: listen on loopback, connect to it,
    // accept. The connect completes through the listener's backlog before accept is called, which
    // is why a single thread can do both with blocking sockets.
    bool makeSocketPair (SOCKET& readEnd, SOCKET& writeEnd)
    {
        const auto listener = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);

        if (listener == INVALID_SOCKET)
            return false;

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        int length = sizeof (address);

        readEnd = writeEnd = INVALID_SOCKET;

        // The address goes in with port 0, so the system picks a free one; getsockname then writes
        // the chosen port into the same structure, ready for connect.
        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::listen (listener, 1) == 0
            && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0)
        {
            writeEnd = ::socket (AF_INET, SOCK_STREAM, IPPROTO_TCP);

            if (writeEnd != INVALID_SOCKET
                && ::connect (writeEnd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
                readEnd = ::accept (listener, nullptr, nullptr);
        }

        ::closesocket (listener);
        return readEnd != INVALID_SOCKET && writeEnd != INVALID_SOCKET;
    }
}

bool startSockets (std::string& error)
{
    // Once for the process; Winsock stays up until the process ends.
    static const int result = [] {
        WSADATA data {};
        return ::WSAStartup (MAKEWORD (2, 2), &data);
    }();

    if (result != 0)
        error = "cannot start Winsock: " + describeSocketError (result);

    return result == 0;
}

void closeSocket (Socket socket) { ::closesocket (socket); }
int lastSocketError() { return ::WSAGetLastError(); }
bool isInterrupted (int error) { return error == WSAEINTR; }
bool isWouldBlock (int error) { return error == WSAEWOULDBLOCK; }
bool isAbortedConnection (int error) { return error == WSAECONNABORTED || error == WSAECONNRESET; }

std::string describeSocketError (int error)
{
    char text[256] = {};
    const auto length = ::FormatMessageA (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          (DWORD) error, 0, text, sizeof (text), nullptr);
    std::string message (text, length);

    // System messages end in a full stop and a line break, which would split a one-line event, so
    // they are stripped. An error without a system text comes out as "error" followed by its
    // number in brackets.
    while (! message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();

    return (message.empty() ? std::string ("error") : message) + " (" + std::to_string (error) + ")";
}

bool makeNonBlocking (Socket socket)
{
    u_long on = 1;
    return ::ioctlsocket (socket, FIONBIO, &on) == 0
           && ::SetHandleInformation (reinterpret_cast<HANDLE> (socket), HANDLE_FLAG_INHERIT, 0);
}

int pollSockets (std::vector<PollEntry>& entries, int timeoutMilliseconds)
{
    // WSAPoll does not skip invalid sockets as poll skips negative descriptors: leave them out.
    std::vector<PollEntry> valid;
    // Maps each place in valid back to its place in entries. With the second of three entries
    // invalid it holds 0 and 2, so the result in valid[1] goes to entries[2].
    std::vector<size_t> positions;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Cleared up front because skipped entries, and all of them after a time-out or failure,
        // get nothing copied back and must not keep old events.
        entries[i].revents = 0;

        if (entries[i].fd != INVALID_SOCKET)
        {
            valid.push_back (entries[i]);
            positions.push_back (i);
        }
    }

    const auto result = ::WSAPoll (valid.data(), (ULONG) valid.size(), timeoutMilliseconds);

    for (size_t i = 0; result > 0 && i < valid.size(); ++i)
        entries[positions[i]].revents = valid[i].revents;

    return result;
}

long receive (Socket socket, unsigned char* buffer, size_t size)
{
    // recv takes its length as an int, so one call is capped at 1 GiB, which fits. A larger
    // request just gives a short read, which callers of recv must expect anyway.
    return ::recv (socket, reinterpret_cast<char*> (buffer), (int) std::min (size, (size_t) 1 << 30), 0);
}

Socket installStopRequests (std::string& error)
{
    if (! startSockets (error))
        return invalidSocket;

    SOCKET readEnd = INVALID_SOCKET;

    if (! makeSocketPair (readEnd, stopWriteEnd) || ! makeNonBlocking (readEnd))
        return (error = describeSocketError (::WSAGetLastError())), invalidSocket;

    if (! ::SetConsoleCtrlHandler (onConsoleControl, TRUE))
        return (error = "SetConsoleCtrlHandler failed (" + std::to_string (::GetLastError()) + ")"), invalidSocket;

    return readEnd;
}

int readStopRequest (Socket stopHandle)
{
    char request = 0;
    return ::recv (stopHandle, &request, 1, 0) == 1 ? (int) request : -1;
}

bool isTerminal (std::FILE* stream) { return ::_isatty (::_fileno (stream)) != 0; }

int terminalColumns (std::FILE* stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    const auto handle = reinterpret_cast<HANDLE> (::_get_osfhandle (::_fileno (stream)));

    if (! ::GetConsoleScreenBufferInfo (handle, &info))
        return 0;

    // Both window edges are inclusive column indices: Left 0 and Right 119 make 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace receiver::platform
#endif
