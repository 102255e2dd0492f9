/*
 * Wraps each callback in a message-thread task that tests the open flag when it runs, not when it
 * is posted.
 */
#include "link/CallbackGate.h"

void CallbackGate::post (std::function<void()> callback)
{
    juce::MessageManager::callAsync ([weakGate = weak_from_this(), callback = std::move (callback)] {
        if (auto gate = weakGate.lock())
            gate->runIfOpen (callback);
    });
}

void CallbackGate::runIfOpen (const std::function<void()>& callback)
{
    // Held while the callback runs; being re-entrant, it lets the callback itself call setOpen.
    const juce::ScopedLock sl (lock);

    if (open)
        callback();
}

void CallbackGate::setOpen (bool shouldBeOpen)
{
    const juce::ScopedLock sl (lock);
    open = shouldBeOpen;
}

bool CallbackGate::isOpen() const
{
    const juce::ScopedLock sl (lock);
    return open;
}
