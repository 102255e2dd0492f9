// Every process that loads the bundle for the conformance tests points the plug-in's link at a
// loopback port of its own that refuses connections (a bundle built with the test seams reads
// TAMBRELLO_LINK_PORT; a release bundle ignores it). The instances these tests make then never
// stream into a receiver or a desktop application running on this machine, and what they do
// never depends on what holds port 10000 here.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#if defined(_WIN32)
#include <random>
#include <winsock2.h>
#include <windows.h>
#else
#include "support/LoopbackPorts.h"
#include <cstdlib>
#endif

namespace
{
#if defined(_WIN32)
    /** A loopback port bound but not listening, below Windows' ephemeral range (49152 and up) so
        that the link's attempts on it can never connect a socket to itself.
    */
    class RefusingPort
    {
    public:
        RefusingPort()
        {
            WSADATA data;
            started = ::WSAStartup (MAKEWORD (2, 2), &data) == 0;

            std::mt19937 random (std::random_device {}());
            std::uniform_int_distribution<int> candidates (12000, 49151);

            for (int attempt = 0; started && attempt < 200 && held == INVALID_SOCKET; ++attempt)
            {
                const auto s = ::socket (AF_INET, SOCK_STREAM, 0);

                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
                address.sin_port = htons ((u_short) candidates (random));

                if (s != INVALID_SOCKET && ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
                {
                    held = s;
                    port = ntohs (address.sin_port);
                }
                else if (s != INVALID_SOCKET)
                {
                    ::closesocket (s);
                }
            }
        }

        ~RefusingPort()
        {
            if (held != INVALID_SOCKET)
                ::closesocket (held);

            if (started)
                ::WSACleanup();
        }

        int getPort() const { return port; }

    private:
        bool started = false;
        SOCKET held = INVALID_SOCKET;
        int port = 0;
    };

    void setLinkPort (const std::string& value)
    {
        // The plug-in reads the process's environment block, not the C runtime's copy of it.
        ::SetEnvironmentVariableA ("TAMBRELLO_LINK_PORT", value.c_str());
    }
#else
    void setLinkPort (const std::string& value) { ::setenv ("TAMBRELLO_LINK_PORT", value.c_str(), 1); }
#endif

    class PrivateLinkPort : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            port = std::make_unique<RefusingPort>();
            ASSERT_GT (port->getPort(), 0) << "no free loopback port to point the plug-in's link at";
            setLinkPort (std::to_string (port->getPort()));
        }

        void TearDown() override { port.reset(); }

    private:
        std::unique_ptr<RefusingPort> port;
    };

    [[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment (new PrivateLinkPort());
}
