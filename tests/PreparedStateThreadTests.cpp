#include "editor/PluginEditor.h"

#include "support/LinkPortForProcessors.h"
#include "support/LoopbackListener.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Inside a Linux VST3 host the host's thread prepares and releases the processor while JUCE's
// message thread, a different one, runs the editor's poll. These tests drive the two from two
// threads at once, so that the sanitizer run sees every value they share.
//
// One of them is the framework's: the editor shows the rate JUCE keeps (getSampleRate()), which
// the VST3 wrapper sets with setRateAndBufferSizeDetails on the host's thread, in a plain double
// of juce::AudioProcessor. That race cannot be closed from our side without the editor showing
// another value than the framework's rate, so tests/tsan.supp names it; on the machines we build
// for, an aligned double is read and written whole, so a poll can only see the rate a moment late,
// which the check of the shown texts below would catch if it were ever torn.

namespace
{
    // What the labels may show: their texts before the first poll, released, and the values used.
    const juce::StringArray shownBlockSizes { "Buffer Size --", "Block size --", "Block size 256 samples",
                                              "Block size 512 samples" };
    const juce::StringArray shownRates { "Sampling rate --", "Sampling rate 44100 Hz", "Sampling rate 48000 Hz" };
}

TEST (PreparedStateAcrossThreads, TheEditorPollsWhileTheHostThreadPreparesAndReleases)
{
    LoopbackListener listener;
    ScopedLinkPort port { listener.getPort() };
    TambrelloPluginAudioProcessor processor;
    std::unique_ptr<TambrelloPluginAudioProcessorEditor> editor (
        static_cast<TambrelloPluginAudioProcessorEditor*> (processor.createEditor()));

    std::atomic<bool> hostDone { false };

    std::thread host ([&] {
        for (auto round = 0; round < 40; ++round)
        {
            const auto blockSize = round % 2 == 0 ? 256 : 512;
            const auto rate = round % 2 == 0 ? 44100.0 : 48000.7;

            // As the wrapper does: the framework's rate first, then prepareToPlay.
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
            std::this_thread::yield();

            if (round % 3 == 0)
                processor.releaseResources();
        }

        processor.releaseResources();
        hostDone = true;
    });

    auto polls = 0;
    juce::StringArray unexpected;

    while (! hostDone.load() || polls < 10)
    {
        editor->pollProcessor();
        ++polls;

        for (const auto& [label, allowed] : { std::pair { &editor->getBufferSizeLabel(), &shownBlockSizes },
                                              std::pair { &editor->getSamplingRateLabel(), &shownRates } })
        {
            const auto shown = label->getText();

            if (! allowed->contains (shown))
                unexpected.addIfNotAlreadyThere (shown);
        }

        // The link's callbacks arrive on this (the message) thread too.
        pumpMessagesFor (1);
    }

    host.join();

    EXPECT_TRUE (unexpected.isEmpty()) << unexpected.joinIntoString (" | ");

    // Released at the end: the editor's next poll shows it.
    editor->pollProcessor();
    EXPECT_EQ (editor->getBufferSizeLabel().getText(), "Block size --");
    EXPECT_EQ (processor.preparedSampleRate.load(), 0);
    EXPECT_EQ (processor.preparedBlockSize.load(), 0);

    editor.reset();
}
