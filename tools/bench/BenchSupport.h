#pragma once

#include "plugin/PluginProcessor.h"

#include <functional>
#include <memory>
#include <string>

//==============================================================================
/** Helpers shared by the benchmark's sections. All of them run on the message thread. */
namespace BenchSupport
{
    /** Dispatches messages in short slices until the condition holds or the time is up; returns
        whether it held.
    */
    bool pumpUntil (const std::function<bool()>& condition, double seconds);

    /** Dispatches messages for a while. */
    void pumpFor (int milliseconds);

    /** Points every link that processors build from now on at this loopback port. */
    void setLinkPort (int port);

    /** A processor prepared for the rate and block size, its link aimed at the port. */
    std::unique_ptr<TambrelloPluginAudioProcessor> makePreparedProcessor (int port, double sampleRate, int blockSize);

    /** A port nothing listens on: bound by the OS, then released. */
    int findUnusedPort();

    /** Fills the buffer with reproducible noise. */
    void fillWithNoise (juce::AudioBuffer<float>& buffer, int seed);

    /** Keeps the compiler from proving that memory is never read. */
    inline void keepMemory (const void* p) noexcept { asm volatile ("" : : "r"(p) : "memory"); }

    void printHeading (const std::string& title);
}
