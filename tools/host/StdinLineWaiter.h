#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** A thread that waits for one line (or the end) on standard input, then calls back.

    It polls rather than blocking in read(), so that stopping it never waits on the parent
    process. The callback runs on this thread; it should only hand over to the message thread.
*/
class StdinLineWaiter : private juce::Thread
{
public:
    /** Called once: true when a whole line arrived, false when stdin ended or failed first. */
    using Callback = std::function<void (bool lineArrived)>;

    explicit StdinLineWaiter (Callback onLineOrEnd);

    /** Stops the thread if it is still waiting. */
    ~StdinLineWaiter() override;

    void start();

private:
    void run() override;

    Callback callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StdinLineWaiter)
};
