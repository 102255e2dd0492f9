#include "MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
    // JUCE's platform code defines this next to its message queue (juce_linux_Messaging.cpp) and
    // its own loops call it; no header declares it. The tests and the benchmark link the plug-in's
    // compiled JUCE, which has JUCE_MODAL_LOOPS_PERMITTED=0 like every plug-in, so
    // MessageManager::runDispatchLoopUntil does not exist there and this is the way to drive the
    // message thread from a test.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

void dispatchMessagesFor (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto end = juce::Time::currentTimeMillis() + milliseconds;

    // As runDispatchLoopUntil: dispatch what is pending, nap for a millisecond when nothing is.
    for (;;)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

        if (juce::Time::currentTimeMillis() >= end)
            return;
    }
}
