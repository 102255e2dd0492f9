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

namespace
{
    // What the label may show: its text before the first poll, released, and the two sizes used.
    const juce::StringArray shownBlockSizes { "Buffer Size --", "Block size --", "Block size 256 samples", "Block size 512 samples" };
}

TEST (PreparedStateAcrossThreads, TheEditorPollsWhileTheHostThreadPreparesAndReleases)
{
    LoopbackListener listener;
    ScopedLinkPort port { listener.getPort() };
    TambrelloPluginAudioProcessor processor;
    std::unique_ptr<TambrelloPluginAudioProcessorEditor> editor (
        static_cast<TambrelloPluginAudioProcessorEditor*> (processor.createEditor()));

    std::atomic<bool> hostDone { false };

    std::thread host ([&]
    {
        for (auto round = 0; round < 40; ++round)
        {
            const auto blockSize = round % 2 == 0 ? 256 : 512;
            processor.prepareToPlay (round % 2 == 0 ? 44100.0 : 48000.7, blockSize);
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

        const auto shown = editor->getBufferSizeLabel().getText();

        if (! shownBlockSizes.contains (shown))
            unexpected.addIfNotAlreadyThere (shown);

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
