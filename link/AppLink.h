#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

//==============================================================================
/**
    The handle through which the plug-in streams audio to the Tambrello desktop application.

    Building a link allocates the ring its frames wait in (room for the 100 blocks that may wait,
    each as long as the largest block the host announced) and hands the link to the process's link
    engine (see LinkEngine), which connects it (to port 10000 on the loopback interface, every
    300 ms until one attempt succeeds, and again after every loss) and sends what the audio thread
    pushed. The first link of the process starts the engine's two threads; the last one's
    destruction ends them.

    The processor holds the only reference, so dropping it destroys the link at once; destruction
    closes the connection without waiting for the network.

    Threads: construction and destruction on the thread that prepares and releases the processor
    (the host's user-interface thread); push() on the audio thread (one thread at a time for a link;
    several audio threads may feed different links); isConnected() and the counts on any thread.
*/
class AppLink : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AppLink>;

    /** The port the Tambrello desktop application listens on. */
    static constexpr int applicationPort = 10000;

    /** Builds and starts a link for an integer sampling rate in Hz and blocks of up to
        maxBlockSamples samples, to the application's port (tests builds can redirect it, see
        getPortToConnectTo()).
    */
    AppLink (int sampleRate, int maxBlockSamples);

    /** Builds and starts a link to another loopback port; tests use this to reach their own listener. */
    AppLink (int sampleRate, int maxBlockSamples, int portNumber);

    ~AppLink() override;

    /** While the connection is up, writes the first numChannels channels of the block (at most the
        two that are sent) into the link's ring as one frame, when fewer than 100 blocks wait;
        otherwise the block is dropped at once. While it is down, does nothing but read one atomic
        flag. Allocates and frees nothing, takes no lock, makes at most one system call (waking the
        engine's sending thread when it sleeps: the links pushed in one period share that wake-up)
        and never waits for the network or another thread.

        A block longer than the link was built for (a host that broke its promise) goes in pieces
        of the longest length the link holds, one frame each, in order; so the stream stays whole,
        and only pieces that find the ring full are lost. Audio thread.
    */
    void push (const juce::AudioBuffer<float>& block, int numChannels);

    /** True while the connection to the desktop application is up. */
    bool isConnected() const;

    /** The blocks waiting to be sent; exact only while nothing pushes or sends. Any thread. */
    int getNumQueuedBlocks() const;

    /** How many losses of its connection the link has handled on the message thread, each by
        letting the engine connect again (after a pause when the loss looked like a refusal). Any
        thread.
    */
    int getNumLossesHandled() const;

    /** The port a link built without one connects to: the application's port, unless the build
        enables test seams and TAMBRELLO_LINK_PORT names another one.
    */
    static int getPortToConnectTo();

    class Pimpl;

private:
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppLink)
};
