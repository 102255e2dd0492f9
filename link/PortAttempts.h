#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

//==============================================================================
/**
    Lets one link of the process try a port for all the links that want it, while the others wait
    until it has news.

    While the desktop application is closed, each instance of the plug-in would try its port every
    300 ms, and a refused loopback connect costs the kernel far more than the audio an idle
    instance handles: with dozens of instances in one DAW, the attempts were most of what the
    plug-in cost. So the first link to ask becomes the port's attempter and tries at its usual
    pace; every other link that asks is told to wait, until the attempter connects (then every
    waiting link may try once at once, as something listens now) or leaves (then the link that
    has waited longest takes over). While nobody listens, a process makes one attempt per pause,
    however many instances it holds.

    The engine's polling thread asks for every link that would attempt now, and only it: not
    thread-safe.
*/
class PortAttempts
{
public:
    /** Whoever asks: a link, known by its address only. */
    using Member = const void*;

    enum class Turn
    {
        attempt, // try to connect now
        wait     // another link is trying for this one
    };

    /** Whether the member should try the port now. It should when no other member is the port's
        attempter and none has waited longer (the member becomes the attempter), when it is the
        attempter, and, once, after another member's attempt connected while this one waited.
        Otherwise it is recorded as waiting.
    */
    Turn askForTurn (int port, Member member);

    /** The member's attempt connected: returns the members that were waiting, each of which may
        now attempt once.
    */
    std::vector<Member> noteSuccess (int port, Member member);

    /** The member no longer tries the port (it connected, or its link is going). Returns the
        member that takes over when that leaves the port without an attempter (the longest
        waiting), or nothing.
    */
    std::vector<Member> leave (int port, Member member);

    /** How many turns have been answered with attempt, and how many with wait. */
    int getNumAttemptsGranted() const noexcept { return attemptsGranted; }
    int getNumTimesToldToWait() const noexcept { return timesToldToWait; }

private:
    struct Port
    {
        Member attempter = nullptr;
        juce::Array<Member> waiting;  // in the order they began to wait
        juce::Array<Member> released; // by a success: their next turn attempts

        bool isUnused() const { return attempter == nullptr && waiting.isEmpty() && released.isEmpty(); }
    };

    Turn turnFor (Port& port, Member member);

    std::map<int, Port> ports; // a port is dropped once no member wants it
    int attemptsGranted = 0, timesToldToWait = 0;
};
