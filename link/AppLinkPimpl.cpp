#include "link/AppLinkPimpl.h"

AppLink::Pimpl::Pimpl (int sampleRate, int maxBlockSamples, int portNumber)
    : engine (LinkEngine::acquire()),
      state (std::make_shared<LinkState> (sampleRate, maxBlockSamples, portNumber,
                                          [this] (bool isUp) { connectionChanged (isUp); }))
{
    engine->add (state);
}

AppLink::Pimpl::~Pimpl()
{
    engine->remove (state);

    // The engine's threads may hold the state a little longer; the engine itself goes with the
    // last link (and with it its threads).
    state.reset();
    engine.reset();
}

void AppLink::Pimpl::connectionChanged (bool isUp)
{
    if (isUp)
        return;

    // A connection that whatever holds the port refused at once counts as a failed attempt, so
    // that a program other than the desktop application is not hammered with connections; the
    // application going away reconnects at once.
    engine->reconnectAfter (*state, backOff.pauseAfterLoss (state->getLastLoss()));
    ++lossesHandled;
}
