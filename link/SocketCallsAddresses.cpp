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

    juce::StringArray resolveAddresses (const juce::String& hostName)
    {
        // On Windows, getaddrinfo needs Winsock started: the engine's wake-up handle keeps it
        // started for as long as the engine runs.
        juce::StringArray addresses;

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
