/*
 * Hands the wait to JUCE's message manager, created on first use.
 */
#include "MessagePump.h"

#include <juce_events/juce_events.h>

void dispatchMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
