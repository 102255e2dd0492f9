/*
 * Sets up what the sections share: processors aimed at a chosen loopback port, message
 * dispatching, noise and headings.
 */
#include "tools/bench/BenchSupport.h"

#include "tests/support/LoopbackListener.h"
#include "tests/support/WaitUntil.h"

#include <cstdlib>
#include <iostream>

bool BenchSupport::pumpUntil (const std::function<bool()>& condition, double seconds)
{
    return waitUntil (condition, seconds, 1);
}

void BenchSupport::pumpFor (int milliseconds) { pumpMessagesFor (milliseconds); }

void BenchSupport::setLinkPort (int port) { ::setenv ("TAMBRELLO_LINK_PORT", juce::String (port).toRawUTF8(), 1); }

std::unique_ptr<TambrelloPluginAudioProcessor> BenchSupport::makePreparedProcessor (int port, double sampleRate,
                                                                                    int blockSize)
{
    // Must come before the construction: the link takes its port from the environment when the
    // processor builds it.
    setLinkPort (port);
    auto processor = std::make_unique<TambrelloPluginAudioProcessor>();
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

int BenchSupport::findUnusedPort()
{
    LoopbackListener probe (LoopbackListener::Behaviour::countFrames);
    // The probe closes only after its port number is read, so on return the port is released,
    // though nothing reserves it.
    return probe.getPort();
}

void BenchSupport::fillWithNoise (juce::AudioBuffer<float>& buffer, int seed)
{
    juce::Random random (seed);

    // Maps [0, 1) to [-1, 1): 0.75 becomes 0.5.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
}

void BenchSupport::printHeading (const std::string& title) { std::cout << "\n== " << title << " ==\n" << std::endl; }
