#include "link/SharedAttempts.h"

SharedAttempts::Turn SharedAttempts::askForTurn (const juce::String& key, const juce::Thread& worker, double nowMs)
{
    const juce::ScopedLock sl (lock);

    const auto turn = turnFor (ports[key], worker, nowMs);
    ++(turn == Turn::attempt ? attemptsGranted : timesToldToWait);
    return turn;
}

SharedAttempts::Turn SharedAttempts::turnFor (Port& port, const juce::Thread& worker, double nowMs)
{
    if (port.released.removeFirstMatchingValue (&worker) >= 0)
        return Turn::attempt;

    // A clock read before the attempter's last turn may arrive after it: that attempter is fresh.
    const auto attempterIsStale = nowMs - port.attempterLastTurnMs >= attempterStaleAfterMs;

    if (port.attempter == nullptr || port.attempter == &worker || attempterIsStale)
    {
        port.attempter = &worker;
        port.attempterLastTurnMs = nowMs;
        port.waiting.removeFirstMatchingValue (&worker);
        return Turn::attempt;
    }

    port.waiting.addIfNotAlreadyThere (&worker);
    return Turn::waitForAttempter;
}

void SharedAttempts::noteSuccess (const juce::String& key, const juce::Thread& worker)
{
    const juce::ScopedLock sl (lock);
    auto& port = ports[key];

    if (port.attempter == &worker)
        port.attempter = nullptr;

    // Something listens now: every waiting worker tries at once, rather than one pause after
    // another, each behind the next attempter.
    for (auto* waiting : port.waiting)
    {
        port.released.addIfNotAlreadyThere (waiting);
        waiting->notify();
    }

    port.waiting.clearQuick();
}

void SharedAttempts::leave (const juce::String& key, const juce::Thread& worker)
{
    const juce::ScopedLock sl (lock);
    const auto found = ports.find (key);

    if (found == ports.end())
        return;

    auto& port = found->second;
    port.waiting.removeFirstMatchingValue (&worker);
    port.released.removeFirstMatchingValue (&worker);

    if (port.attempter == &worker)
        port.attempter = nullptr;

    // Also when the worker was the one woken to take over and is leaving before it could: the
    // next one in line takes over instead.
    if (port.attempter == nullptr && ! port.waiting.isEmpty())
        port.waiting.getFirst()->notify();

    if (port.isUnused())
        ports.erase (found);
}

int SharedAttempts::getNumAttemptsGranted() const
{
    const juce::ScopedLock sl (lock);
    return attemptsGranted;
}

int SharedAttempts::getNumTimesToldToWait() const
{
    const juce::ScopedLock sl (lock);
    return timesToldToWait;
}

SharedAttempts& SharedAttempts::forThisProcess()
{
    static SharedAttempts attempts;
    return attempts;
}

//==============================================================================
SharedAttempts::Member::Member (SharedAttempts& attemptsToShare, juce::String keyToTry,
                                const juce::Thread& workerThread)
    : attempts (attemptsToShare), key (std::move (keyToTry)), worker (workerThread)
{}

SharedAttempts::Member::~Member() { attempts.leave (key, worker); }
