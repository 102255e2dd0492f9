/*
 * Tracks one connection at a time from coming up to its loss, and keeps the last claimed loss's
 * details for reporting.
 */
#include "link/ConnectionLosses.h"

void ConnectionLosses::connectionUp() noexcept
{
    upSinceMs = juce::Time::getMillisecondCounterHiRes();
    sentAFrame = false;
    brokeFraming = false;
    // Set last, so a successful claim reads this connection's start time and flags.
    lossClaimable = true;
}

void ConnectionLosses::frameSent() noexcept
{
    // Once per connection: later writes only read the flag.
    if (! sentAFrame.load (std::memory_order_relaxed))
        sentAFrame = true;
}

void ConnectionLosses::framingBroken() noexcept { brokeFraming = true; }

bool ConnectionLosses::claimLoss() noexcept
{
    // The exchange lets one caller win per connection; later calls get false.
    if (! lossClaimable.exchange (false))
        return false;

    lastMillisecondsUp = juce::Time::getMillisecondCounterHiRes() - upSinceMs.load();
    lastCarriedAudio = sentAFrame.load();
    lastBrokeFraming = brokeFraming.load();
    return true;
}

// A later claimLoss() then returns false and leaves the previous report unchanged.
void ConnectionLosses::forgetConnection() noexcept { lossClaimable = false; }

ConnectionLosses::Report ConnectionLosses::getLastLoss() const noexcept
{
    return { lastMillisecondsUp.load(), lastCarriedAudio.load(), lastBrokeFraming.load() };
}
