#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

//==============================================================================
/**
    The handle through which the plug-in streams audio to the Tambrello desktop application.

    Building a link starts its connection attempts (to port 10000 on the loopback interface, every
    300 ms until one succeeds, and again after every loss) and its queue thread "Tambrello link",
    which sends each pushed block while the connection is up and drops it otherwise.

    The processor holds the only reference, so dropping it destroys the link at once; destruction
    closes the connection and stops every thread the link started, each within its time-out.

    Threads: construction and destruction on the message thread; push() on the audio thread;
    isConnected() on the message thread (and is safe on any thread).
*/
class AppLink  : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AppLink>;

    /** The port the Tambrello desktop application listens on. */
    static constexpr int applicationPort = 10000;

    /** The queue thread's stop time-out when the link is destroyed. */
    static constexpr int queueStopTimeoutMs = 300;

    /** Builds and starts a link for an integer sampling rate in Hz, to the application's port
        (tests builds can redirect it, see getPortToConnectTo()).
    */
    explicit AppLink (int sampleRate);

    /** Builds and starts a link to another loopback port; tests use this to reach their own listener. */
    AppLink (int sampleRate, int portNumber);

    ~AppLink() override;

    /** Hands one heap-allocated block to the link, which owns it from now on whatever happens: it is
        queued when fewer than 100 blocks wait, deleted at once otherwise. Waits only for the
        queue's lock and the queue thread's wake-up, never for the network. Audio thread.
    */
    void push (juce::AudioBuffer<float>* buffer);

    /** True while the connection to the desktop application is up. */
    bool isConnected() const;

    /** The port a link built without one connects to: the application's port, unless the build
        enables test seams and TAMBRELLO_LINK_PORT names another one.
    */
    static int getPortToConnectTo();

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppLink)
};
