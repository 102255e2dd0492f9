#pragma once

#include <juce_core/juce_core.h>

#include "link/WireFormat.h"

#include <atomic>
#include <vector>

//==============================================================================
/**
    Whole frames on their way from the audio thread to the link engine's sending thread, in storage allocated
    once, when the link is built.

    The frames lie one after the other in a ring of bytes, without gaps, however long each one is:
    everything that is ready leaves in one write, or in two when it wraps around the end of the
    storage. A second, small ring holds each frame's length: it bounds how many frames can wait to
    be taken, and tells the reader where the last whole frame ends.

    A frame is written in place (beginFrame, then commitFrame) and only then becomes visible, so the
    reader only ever sees whole frames. Each frame carries a tag (the connection it was written
    for), and the reader sends only the frames of the tag it asks for. The reader takes every waiting frame at once (take), which
    makes room for as many new ones to wait while it sends them, and frees their bytes once they
    are sent (release), so what it frees ends at a frame boundary.

    Threads: one writer (beginFrame, commitFrame) and one reader (take, release), which never wait
    for each other, take no lock, allocate nothing and make no system call.
*/
class FrameRing
{
public:
    /** Allocates room for up to maxFrames frames waiting to be taken, and capacityBytes bytes in
        all for those and the ones taken but not yet released (message thread). Throws
        std::bad_alloc when that much memory cannot be had.
    */
    FrameRing (int maxFrames, size_t capacityBytes);

    //==============================================================================
    /** Room for a frame of frameBytes bytes, or empty room when maxFrames frames wait to be taken
        already or the storage lacks the bytes. Writer.
    */
    SplitSpan beginFrame (size_t frameBytes) noexcept;

    /** Makes the frame of frameBytes bytes written into the room beginFrame gave visible to the
        reader, with its tag. Writer.
    */
    void commitFrame (size_t frameBytes, juce::uint32 tag) noexcept;

    //==============================================================================
    /** The frames that were waiting when take() was called: those to send, as one or two runs of
        bytes, and all of them, to release.
    */
    struct Ready
    {
        const juce::uint8* first = nullptr;
        size_t firstSize = 0;
        const juce::uint8* second = nullptr;
        size_t secondSize = 0;
        int numFrames = 0;        // taken, sent or not
        size_t numBytesTaken = 0; // the bytes of all of them

        size_t getNumBytesToSend() const noexcept { return firstSize + secondSize; }
        bool isEmpty() const noexcept { return numFrames == 0; }
    };

    /** Takes every whole frame written since the last take(): they no longer count as waiting,
        but their bytes stay until release(). Only the frames tagged tagToSend are in the runs to
        send; the others (written for an earlier connection, or a later one that came up while
        they were taken) are taken and released all the same. Tags only grow, so those to send lie
        together. Reader.
    */
    Ready take (juce::uint32 tagToSend) noexcept;

    /** Frees the bytes of the frames the last take() returned. Reader. */
    void release (const Ready& frames) noexcept;

    /** The frames waiting to be taken; exact only while neither side is busy. Any thread. */
    int getNumFrames() const noexcept { return lengths.getNumReady(); }

private:
    const int maxFrames;
    const size_t capacity;

    // The bytes: counted in totals that only grow (a 64-bit count does not wrap in any session),
    // each written by one side; a position in the storage is a total modulo the capacity.
    juce::HeapBlock<juce::uint8> storage;
    size_t bytesWritten = 0; // writer only
    size_t bytesTaken = 0;   // reader only
    std::atomic<size_t> bytesReleased { 0 };

    // Each frame's length and tag, in the same place of the two.
    std::vector<juce::uint32> frameLengths, frameTags;
    juce::AbstractFifo lengths;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrameRing)
};
