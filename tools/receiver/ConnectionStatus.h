#pragma once

#include <cstdint>

namespace receiver
{

/** What the live display shows about one connection. Written by its Connection; the
    StatusDisplay reads it and clears peakSinceShown each time it shows it.
*/
struct ConnectionStatus
{
    int id = 0;
    uint64_t frames = 0;             // every valid frame, with or without audio
    uint64_t framesWithoutAudio = 0; // no channels, no samples, or no usable rate
    double seconds = 0;              // of audio received, each block at its own rate
    uint32_t sampleRate = 0;         // of the last audio frame, in Hz; 0 before the first
    int numChannels = 0;             // of the last audio frame
    uint32_t blockSize = 0;          // samples per channel of the last audio frame
    float peakSinceShown = 0;        // absolute sample peak since the display last showed it
};

} // namespace receiver
