#pragma once

#include <juce_core/juce_core.h>

#include <map>

//==============================================================================
/**
    Lets one connect worker in this process try a host and port for all the workers that want it,
    while the others sleep until it has news.

    While the desktop application is closed, each instance of the plug-in would try its port every
    300 ms, and a refused loopback connect, with the wake-up before it, costs the kernel far more
    than the audio an idle instance handles: with dozens of instances in one DAW, the attempts were
    most of what the plug-in cost. So the first worker to ask becomes the port's attempter and tries
    at its usual pace; every other worker that asks is told to wait, and sleeps on its thread's
    event until the attempter connects (then every waiting worker is woken and tries at once, as
    something listens now) or stops trying (then the longest-waiting worker is woken to take over).
    While nobody listens, a process makes one attempt per pause, however many instances it holds.

    Waiting workers are woken with juce::Thread::notify, which is also how a stop request ends
    their wait early. Their waits are bounded all the same (getLongestWaitMs), and an attempter
    that has not asked for a turn in attempterStaleAfterMs is replaced by the first waiting worker
    to ask after that, so that a stalled attempter leaves the port without attempts for at most
    the sum of the two.

    Thread-safe: the connect workers of every link call it, under a lock of its own (never from an
    audio thread). A worker must leave every port it asked for before its thread object goes;
    Member does that.
*/
class SharedAttempts
{
public:
    enum class Turn
    {
        attempt,         // try to connect now
        waitForAttempter // sleep on the thread's event: another worker is trying for this one
    };

    static constexpr int defaultLongestWaitMs = 5000;
    static constexpr double attempterStaleAfterMs = 2000.0;

    /** longestWaitMs bounds a waiting worker's sleep; the tests lengthen it, so that a worker
        that was not woken cannot pass for one that was.
    */
    explicit SharedAttempts (int longestWaitMs = defaultLongestWaitMs) : longestWait (longestWaitMs) {}

    /** How long a worker told to wait for the attempter sleeps at most before it asks again. */
    int getLongestWaitMs() const noexcept { return longestWait; }

    /** What the attempts on a host and port are filed under. */
    static juce::String keyFor (const juce::String& host, int port) { return host + ":" + juce::String (port); }

    /** Whether the worker should try the key's port now. It should when no other worker is the
        port's attempter (the worker becomes it), when it is the attempter, when the attempter was
        last heard of attempterStaleAfterMs before nowMs or more (the worker takes over), and, once,
        after an attempt by another worker connected while this one waited. Otherwise the worker
        is recorded as waiting, and is notified when it is its turn.
    */
    Turn askForTurn (const juce::String& key, const juce::Thread& worker, double nowMs);

    /** The worker's attempt connected: every worker waiting on the key's port is woken to try. */
    void noteSuccess (const juce::String& key, const juce::Thread& worker);

    /** The worker no longer tries the key's port, and is never woken for it. If that leaves the
        port without an attempter (the worker was it, or was the one woken to take over), the
        longest-waiting worker is woken to take its place.
    */
    void leave (const juce::String& key, const juce::Thread& worker);

    /** How many turns have been answered with Turn::attempt, and how many with
        Turn::waitForAttempter.
    */
    int getNumAttemptsGranted() const;
    int getNumTimesToldToWait() const;

    /** The one that every link in this process shares. */
    static SharedAttempts& forThisProcess();

    //==============================================================================
    /** A worker's place among those that try a host and port: leaves it when it goes. */
    class Member
    {
    public:
        Member (SharedAttempts& attemptsToShare, juce::String keyToTry, const juce::Thread& workerThread);
        ~Member();

        Turn askForTurn (double nowMs) { return attempts.askForTurn (key, worker, nowMs); }
        void noteSuccess() { attempts.noteSuccess (key, worker); }

    private:
        SharedAttempts& attempts;
        const juce::String key;
        const juce::Thread& worker;

        JUCE_DECLARE_NON_COPYABLE (Member)
    };

private:
    struct Port
    {
        const juce::Thread* attempter = nullptr;
        double attempterLastTurnMs = 0.0;
        juce::Array<const juce::Thread*> waiting;  // in the order they began to wait
        juce::Array<const juce::Thread*> released; // woken by a success: their next turn attempts

        bool isUnused() const { return attempter == nullptr && waiting.isEmpty() && released.isEmpty(); }
    };

    Turn turnFor (Port& port, const juce::Thread& worker, double nowMs);

    juce::CriticalSection lock;
    std::map<juce::String, Port> ports; // guarded by lock; a port is dropped once no worker wants it
    const int longestWait;
    int attemptsGranted = 0, timesToldToWait = 0;
};
