#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

//==============================================================================
/**
    What is known of the current connection, and the report of the last one that was lost, from
    which the link decides how soon to connect again (see ReconnectBackOff).

    Each connection's loss is claimed once, by whichever thread notices it first (its reader, or a
    disconnect). Any thread.
*/
class ConnectionLosses
{
public:
    /** What is known of a connection that was lost. */
    struct Report
    {
        /** From its installation to the moment its loss was noticed. */
        double millisecondsUp = 0.0;

        /** At least one whole frame was written to it. */
        bool carriedAudio = false;

        /** The peer sent bytes that break the framing: it is not the desktop application. */
        bool peerBrokeFraming = false;
    };

    /** A connection was installed: starts its record, and lets its loss be claimed. */
    void connectionUp() noexcept;

    /** A whole write reached the current connection. */
    void frameSent() noexcept;

    /** The peer of the current connection sent bytes that break the framing. */
    void framingBroken() noexcept;

    /** Returns true for the first claim of the current connection's loss, having written its
        report for getLastLoss(); the caller then reports the loss. False when it was claimed
        already, or no connection was up.
    */
    bool claimLoss() noexcept;

    /** The current connection goes without a loss being reported. */
    void forgetConnection() noexcept;

    /** Read it in connectionLost. */
    Report getLastLoss() const noexcept;

private:
    // True from connectionUp until the loss is claimed or forgotten.
    std::atomic<bool> lossClaimable { false };

    // The current connection, reset by connectionUp.
    std::atomic<double> upSinceMs { 0.0 };
    std::atomic<bool> sentAFrame { false }, brokeFraming { false };

    // The report of the last loss, written before claimLoss returns true.
    std::atomic<double> lastMillisecondsUp { 0.0 };
    std::atomic<bool> lastCarriedAudio { false }, lastBrokeFraming { false };
};
