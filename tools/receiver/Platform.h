#pragma once

// The little that differs between POSIX and Windows for the receiver: sockets (BSD sockets or
// Winsock), waiting on several of them, the stop request (SIGINT/SIGTERM or a console control
// event), and a terminal's width. Everything else is plain C++17 and shared.

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace receiver::platform
{

#if defined(_WIN32)
using Socket = SOCKET;
constexpr Socket invalidSocket = INVALID_SOCKET;
using PollEntry = WSAPOLLFD;
#else
using Socket = int;
constexpr Socket invalidSocket = -1;
using PollEntry = pollfd;
#endif

/** Sets the socket library up for the process (Winsock's start-up). */
bool startSockets (std::string& error);

void closeSocket (Socket socket);

/** Non-blocking, and not inherited by programs the process starts. */
bool makeNonBlocking (Socket socket);

/** The error of the last failed socket call, and what it means. */
int lastSocketError();
std::string describeSocketError (int error);
bool isInterrupted (int error);
bool isWouldBlock (int error);
bool isAbortedConnection (int error);

/** Waits until one of the entries is ready or the time-out passes; entries with an invalid
    socket are skipped. Returns what poll returns.
*/
int pollSockets (std::vector<PollEntry>& entries, int timeoutMilliseconds);

/** recv into the buffer: the byte count, 0 at the peer's end of stream, or -1 (see lastSocketError). */
long receive (Socket socket, unsigned char* buffer, size_t size);

/** Routes SIGINT and SIGTERM (on Windows: Ctrl-C, Ctrl-Break and closing the console) into
    the returned socket-like handle, which becomes readable then; readStopRequest tells which
    (SIGINT or SIGTERM). Returns invalidSocket on failure, with the reason in error.
*/
Socket installStopRequests (std::string& error);
int readStopRequest (Socket stopHandle);

/** Whether the stream is a terminal, and its width in columns (0 when unknown). */
bool isTerminal (std::FILE* stream);
int terminalColumns (std::FILE* stream);

} // namespace receiver::platform
