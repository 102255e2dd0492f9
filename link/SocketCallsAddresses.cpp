#include "link/SocketCalls.h"

#if JUCE_WINDOWS
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace SocketCalls
{

    namespace
    {
        /** getaddrinfo needs Winsock started on Windows; StreamingSocket starts it too, but only
            once one exists.
        */
        bool prepareResolver()
        {
#if JUCE_WINDOWS
            static const bool started = [] {
                WSADATA data {};
                return ::WSAStartup (MAKEWORD (2, 2), &data) == 0;
            }();

            return started;
#else
            return true;
#endif
        }
    }

    juce::StringArray resolveAddresses (const juce::String& hostName)
    {
        juce::StringArray addresses;

        if (! prepareResolver())
            return addresses;

        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;

        addrinfo* info = nullptr;

        if (getaddrinfo (hostName.toRawUTF8(), nullptr, &hints, &info) != 0)
            return addresses;

        for (auto* i = info; i != nullptr; i = i->ai_next)
        {
            char text[NI_MAXHOST] = {};

            if (getnameinfo (i->ai_addr, (socklen_t) i->ai_addrlen, text, sizeof (text), nullptr, 0, NI_NUMERICHOST)
                == 0)
                addresses.addIfNotAlreadyThere (text);
        }

        freeaddrinfo (info);
        return addresses;
    }
}
