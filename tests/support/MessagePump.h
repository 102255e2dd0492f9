#pragma once

/** Dispatches the messages that reach the message thread for about the given time; with 0, at
    most one pending message. Call on the message thread only.

    The programs that run the plug-in's own compiled code get JUCE's dispatch loop from the trees
    that build them, which permit modal loops in the plug-in's archive (cmake/Plugin.cmake); this
    header keeps JUCE out of the tests that only wait.
*/
void dispatchMessagesFor (int milliseconds);
