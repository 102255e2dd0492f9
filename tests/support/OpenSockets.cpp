#include "OpenSockets.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

namespace
{
    /** The inodes of the TCP sockets whose peer is at the port, as /proc/net/tcp and tcp6 list them
        ("local_address rem_address st ... inode", addresses as hex "ADDRESS:PORT").
    */
    std::set<unsigned long> findSocketInodesConnectedTo (int port)
    {
        std::set<unsigned long> inodes;

        for (const auto* table : { "/proc/net/tcp", "/proc/net/tcp6" })
        {
            std::ifstream file (table);
            std::string line;
            std::getline (file, line); // the column names

            while (std::getline (file, line))
            {
                std::istringstream fields (line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
                unsigned long inode = 0;

                if (! (fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout
                       >> inode))
                    continue;

                const auto colon = remote.rfind (':');

                if (colon != std::string::npos && std::stoi (remote.substr (colon + 1), nullptr, 16) == port
                    && inode != 0)
                    inodes.insert (inode);
            }
        }

        return inodes;
    }
}

// The descriptors are only looked at through their links in /proc, never used: the code under test
// may close any of them meanwhile, on its own threads.
int findSocketConnectedTo (int port)
{
    const auto inodes = findSocketInodesConnectedTo (port);

    if (inodes.empty())
        return -1;

    std::error_code error;

    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd", error))
    {
        char target[PATH_MAX] {};
        const auto length = ::readlink (entry.path().c_str(), target, sizeof (target) - 1);
        unsigned long inode = 0;

        if (length > 0 && std::sscanf (target, "socket:[%lu]", &inode) == 1 && inodes.count (inode) != 0)
            return std::stoi (entry.path().filename().string());
    }

    return -1;
}
