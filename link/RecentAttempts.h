#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The connect attempts that the workers of every link in this process have lately begun, per
    host and port: a worker asks for its turn before it tries.

    While the desktop application is closed, each instance of the plug-in tries its port every
    300 ms, and a refused loopback connect costs the kernel far more than the audio an idle
    instance handles: with dozens of instances in one DAW, the attempts were most of what the
    plug-in cost. A worker that finds an attempt on its port begun less than sharedForMs ago by
    another worker, and not known to have succeeded, takes that attempt's failure as its own and
    waits its usual pause; so the process makes a few attempts per pause, however many instances
    it holds. A successful connection clears the port's entry, so that every other worker tries at
    its next turn: a link connects at most sharedForMs later than it would alone.

    Thread-safe: the connect workers of every link call it, under a lock of its own (never from an
    audio thread).
*/
class RecentAttempts
{
public:
    static constexpr double sharedForMs = 50.0;

    /** What the attempts on a host and port are filed under; a worker makes it once. */
    static juce::String keyFor (const juce::String& host, int port) { return host + ":" + juce::String (port); }

    /** True, and recorded as this worker's attempt begun at nowMs, unless another attempt on the
        key's host and port began less than sharedForMs before nowMs and has not succeeded.
    */
    bool claim (const juce::String& key, double nowMs);

    /** Something listens on the key's host and port now: the next claim succeeds. */
    void noteSuccess (const juce::String& key);

    /** The one that every link in this process shares. */
    static RecentAttempts& forThisProcess();

private:
    juce::CriticalSection lock;
    juce::HashMap<juce::String, double> lastStartMs;
};
