#pragma once

#include "link/WireFormat.h"

/** The audio message the link sends for this block, written by the link's own encoder: what a
    receiver should find behind the frame header.
*/
inline juce::MemoryBlock encodedMessage (const juce::AudioBuffer<float>& block, int sampleRate)
{
    juce::MemoryBlock message (AudioMessage::getSize (block.getNumChannels(), block.getNumSamples()));
    SplitSpan room (static_cast<juce::uint8*> (message.getData()), message.getSize());
    AudioMessage::write (block, block.getNumChannels(), 0, block.getNumSamples(), sampleRate, room);
    return message;
}
