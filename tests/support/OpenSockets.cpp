#include "OpenSockets.h"

#include <filesystem>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace
{
    int portOf (const sockaddr_storage& address)
    {
        if (address.ss_family == AF_INET)
            return ntohs (reinterpret_cast<const sockaddr_in&> (address).sin_port);

        if (address.ss_family == AF_INET6)
            return ntohs (reinterpret_cast<const sockaddr_in6&> (address).sin6_port);

        return -1;
    }
}

int findSocketConnectedTo (int port)
{
    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd", error))
    {
        const auto fd = std::stoi (entry.path().filename().string());
        struct stat status {};
        sockaddr_storage peer {};
        socklen_t length = sizeof (peer);

        if (::fstat (fd, &status) == 0 && S_ISSOCK (status.st_mode)
            && ::getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) == 0 && portOf (peer) == port)
            return fd;
    }

    return -1;
}
