#include "link/RecentAttempts.h"

bool RecentAttempts::claim (const juce::String& key, double nowMs)
{
    const juce::ScopedLock sl (lock);

    if (lastStartMs.contains (key))
    {
        const auto sinceLastStart = nowMs - lastStartMs[key];

        // A clock read before another worker's claim may arrive after it: that attempt is as recent.
        if (sinceLastStart < sharedForMs)
            return false;
    }

    lastStartMs.set (key, nowMs);
    return true;
}

void RecentAttempts::noteSuccess (const juce::String& key)
{
    const juce::ScopedLock sl (lock);

    lastStartMs.remove (key);
}

RecentAttempts& RecentAttempts::forThisProcess()
{
    static RecentAttempts attempts;
    return attempts;
}
