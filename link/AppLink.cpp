#include "link/AppLinkPimpl.h"
#include "link/QueueThreadScheduling.h"
#include "link/ThreadStopping.h"

AppLink::AppLink (int sampleRate, int maxBlockSamples)
    : AppLink (sampleRate, maxBlockSamples, getPortToConnectTo())
{
}

AppLink::AppLink (int sampleRate, int maxBlockSamples, int portNumber)
    : pimpl (std::make_unique<Pimpl> (sampleRate, maxBlockSamples, portNumber))
{
    // Real-time where the process may, above normal otherwise; lowered below the audio thread once
    // that pushes the first block.
    QueueThreadScheduling::start (*pimpl);
}

AppLink::~AppLink()
{
    if (pimpl != nullptr)
    {
        // The queue thread gives up a blocked write as soon as it is asked to stop, so it ends
        // within the time-out unless the machine stalls it.
        ThreadStopping::stopWithoutKilling (*pimpl, queueStopTimeoutMs);
        pimpl.reset();
    }
}

void AppLink::push (const juce::AudioBuffer<float>& block, int numChannels)
{
    pimpl->pushCopyOf (block, numChannels);
}

bool AppLink::isConnected() const
{
    return pimpl != nullptr && pimpl->isConnected();
}

int AppLink::getNumQueuedBlocks() const
{
    return pimpl != nullptr ? pimpl->getNumQueued() : 0;
}

int AppLink::getPortToConnectTo()
{
   #if TAMBRELLO_TEST_SEAMS
    // Test builds only: lets the end-to-end tests point a real plug-in at their own listener
    // instead of the port a running desktop application may hold.
    const auto requested = juce::SystemStats::getEnvironmentVariable ("TAMBRELLO_LINK_PORT", {}).getIntValue();

    if (requested > 0 && requested < 65536)
        return requested;
   #endif

    return applicationPort;
}
