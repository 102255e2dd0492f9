#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

//==============================================================================
/**
    Carries callbacks to the message thread and lets them run only while the gate is open, so that
    a callback queued before its receiver closed the gate (and perhaps went away) is discarded.

    Held through a std::shared_ptr: a queued callback keeps only a weak reference, and finds the
    gate gone once its owner has deleted it. Closing the gate waits for a callback that is running
    through it to return. Any thread.
*/
class CallbackGate : public std::enable_shared_from_this<CallbackGate>
{
public:
    CallbackGate() = default;

    /** Queues the callback for the message thread, where it runs if the gate is open by then. */
    void post (std::function<void()> callback);

    void setOpen (bool shouldBeOpen);
    bool isOpen() const;

private:
    void runIfOpen (const std::function<void()>& callback);

    juce::CriticalSection lock;
    bool open = false; // guarded by lock

    JUCE_DECLARE_NON_COPYABLE (CallbackGate)
};
