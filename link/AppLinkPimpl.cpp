#include "link/AppLinkPimpl.h"

namespace
{
    // Resolved through the system resolver, so both the IPv6 and the IPv4 loopback are tried.
    const char* const loopbackHostName = "localhost";
}

AppLink::Pimpl::Pimpl (int sampleRate, int maxBlockSamples, int portNumber)
    : sender (*this, sampleRate, maxBlockSamples), connector (*this, loopbackHostName, portNumber)
{
    // Connect attempts start before the queue thread runs.
    connector.start();
}

AppLink::Pimpl::~Pimpl()
{
    // First, before anything the queue thread uses goes. It gives up a blocked write as soon as it
    // sees the stop request, so it ends within the time-out unless the machine stalls it.
    sender.stop();

    // A worker in the middle of an attempt must not install a connection behind the disconnect,
    // and a loss reported meanwhile must not start a new one.
    connector.shutDown();

    // Disconnecting first discards every callback already queued, so none reaches this object.
    disconnect (disconnectTimeoutMs, Notify::yes);

    connector.stopWorker();
}

void AppLink::Pimpl::connectionMade() { connector.connectionMade(); }

void AppLink::Pimpl::connectionLost() { connector.connectionLost (getLastLoss()); }
