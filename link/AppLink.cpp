#include "link/AppLinkPimpl.h"

AppLink::AppLink (int sampleRate, int maxBlockSamples) : AppLink (sampleRate, maxBlockSamples, getPortToConnectTo()) {}

AppLink::AppLink (int sampleRate, int maxBlockSamples, int portNumber)
    : pimpl (std::make_unique<Pimpl> (sampleRate, maxBlockSamples, portNumber))
{}

// The Pimpl stops the engine serving the link (see AppLink::Pimpl::~Pimpl).
AppLink::~AppLink() = default;

void AppLink::push (const juce::AudioBuffer<float>& block, int numChannels) { pimpl->push (block, numChannels); }

bool AppLink::isConnected() const { return pimpl != nullptr && pimpl->isConnected(); }

int AppLink::getNumQueuedBlocks() const { return pimpl != nullptr ? pimpl->getNumQueued() : 0; }

int AppLink::getNumLossesHandled() const { return pimpl != nullptr ? pimpl->getNumLossesHandled() : 0; }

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
