#pragma once

/** Dispatches the messages that reach the message thread for about the given time; with 0, at
    most one pending message. Call on the message thread only.

    What juce::MessageManager::runDispatchLoopUntil does, for programs that run the plug-in's own
    compiled code: the plug-in is built without modal loops, and JUCE then leaves that function out.
*/
void dispatchMessagesFor (int milliseconds);
