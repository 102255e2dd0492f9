/*
 * Drives a TambrelloPluginAudioProcessor through the calls a host makes and checks both results of
 * a block: the audio left in the host's buffer and the frames that reach a listener inside the
 * test process. The fixture redirects the processor's link to that listener, and preparing must
 * come before waiting for the connection or for frames. Frames arrive outside the calling thread's
 * control, so tests wait for a count or a size before they read them. The remaining tests cover
 * bus layouts, fixed answers, replacing and dropping the link, and the saved state.
 */
#include "plugin/PluginProcessor.h"

#include "support/HostNotifications.h"
#include "support/LayoutAndSwitches.h"
#include "support/LinkPortForProcessors.h"
#include "support/LoopbackListener.h"
#include "support/TestSignals.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Six channels come out as a discrete set here, not as a named surround layout, so a test that
    // needs 5.1 has to put it in itself.
    juce::AudioChannelSet channelSetFor (int numChannels)
    {
        switch (numChannels)
        {
            case 0:  return juce::AudioChannelSet::disabled();
            case 1:  return juce::AudioChannelSet::mono();
            case 2:  return juce::AudioChannelSet::stereo();
            default: return juce::AudioChannelSet::discreteChannels (numChannels);
        }
    }

    // Both buses are added even for zero channels: the bus then exists but is disabled, so the
    // number of buses stays at one input and one output.
    juce::AudioProcessor::BusesLayout layoutFor (int inputs, int outputs)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSetFor (inputs));
        layout.outputBuses.add (channelSetFor (outputs));
        return layout;
    }

    /** A processor whose links reach a test listener rather than the desktop application. */
    struct ProcessorWithListener
    {
        // The order of these three members matters. The port override needs the listener's port,
        // and the processor must be built under that override. Destruction runs backwards, so the
        // processor goes first, while the listener can still see its connection close.
        LoopbackListener listener;
        ScopedLinkPort port { listener.getPort() };
        TambrelloPluginAudioProcessor processor;

        // Returns false if the link does not connect in time, so callers wrap it in ASSERT_TRUE
        // before they count frames or connections.
        bool prepareAndConnect (double rate = 48000.0, int blockSize = 64)
        {
            processor.prepareToPlay (rate, blockSize);
            // The null check comes first because the condition dereferences the link on each look.
            return waitUntil ([this] { return processor.appLink != nullptr && processor.appLink->isConnected(); });
        }
    };

    /** A host's layout and switches, with the processor prepared or prepared and then released. */
    struct ProcessorCase
    {
        LayoutAndSwitches setup;
        bool prepared;
    };

    // This text becomes the test's name in the suite below. GoogleTest wants such names unique and
    // made of letters, digits and underscores, so a new field of the case must show up here in
    // that form.
    std::ostream& operator<< (std::ostream& stream, const ProcessorCase& c)
    {
        return stream << c.setup << (c.prepared ? "Prepared" : "Released");
    }

    // Each layout with its switches appears twice, first prepared and then released, so N setups
    // give 2N cases.
    std::vector<ProcessorCase> allProcessorCases()
    {
        std::vector<ProcessorCase> cases;

        for (const auto& setup : allLayoutsAndSwitches())
            for (const auto prepared : { true, false })
                cases.push_back ({ setup, prepared });

        return cases;
    }

    // Copies the channel into a vector so that EXPECT_EQ can compare it with a decoded message; a
    // buffer without samples gives an empty vector.
    std::vector<float> samplesOf (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return { buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples() };
    }
}

//==============================================================================
class ProcessorLayouts : public ::testing::TestWithParam<ProcessorCase>
{};

// One table drives three paths. A released case checks that processing leaves the link gone and
// sends nothing, a bypassed case that its block is missing from the stream, and the others that
// one frame carries the input unchanged. The check of the host's output is common to them.
TEST_P (ProcessorLayouts, OutputFollowsTheModelAndTheInputAsItArrivedReachesTheLink)
{
    const auto& c = GetParam();
    const auto& setup = c.setup;
    ProcessorWithListener fixture;
    auto& processor = fixture.processor;

    // The layout is set before preparing, so that the processor is prepared for the channels it
    // will get.
    ASSERT_TRUE (processor.setBusesLayout (layoutFor (setup.inputs, setup.outputs)));
    *processor.passthrough = setup.passthrough;

    ASSERT_TRUE (fixture.prepareAndConnect (48000.0, 64));

    if (! c.prepared)
    {
        // Released: the link is gone with its connection, and the processor no longer counts as prepared.
        processor.releaseResources();
        EXPECT_EQ (processor.appLink, nullptr);
        EXPECT_EQ (processor.preparedBlockSize.load(), 0);
        EXPECT_TRUE (waitUntil ([&] { return fixture.listener.getNumClosedByPeer() == 1; }))
            << "the link's connection stayed open";
    }

    constexpr int numSamples = 64;
    // JUCE processes in place, so one buffer serves input and output and needs the larger count:
    // one input and two outputs take two channels.
    const auto hostChannels = juce::jmax (setup.inputs, setup.outputs);
    // Kept apart from hostBuffer, which processing overwrites; the later comparisons need the
    // samples as they arrived.
    const auto input = makeNumberedBlock (hostChannels, numSamples);
    auto hostBuffer = input;
    juce::MidiBuffer midi;

    // The host's bypass is the framework's: its wrapper calls the bypassed processing instead.
    if (setup.bypass)
        processor.processBlockBypassed (hostBuffer, midi);
    else
        processor.processBlock (hostBuffer, midi);

    for (auto channel = 0; channel < setup.outputs; ++channel)
    {
        // Either the index of the input channel this output must repeat, or silentOutput when it
        // must be cleared.
        const auto source = sourceOfOutput (setup, channel);

        if (source == silentOutput)
            EXPECT_TRUE (channelIsSilent (hostBuffer, channel)) << "channel " << channel;
        else
            EXPECT_TRUE (channelEquals (hostBuffer, channel, input.getReadPointer (source), numSamples))
                << "channel " << channel;
    }

    if (! c.prepared)
    {
        EXPECT_EQ (processor.appLink, nullptr) << "processing must not bring a released link back";
        EXPECT_EQ (fixture.listener.getNumFrames(), 0u);
        return;
    }

    // The link carries at most two channels: six inputs send 2, one sends 1 and none sends 0.
    const auto sentChannels = juce::jmin (2, setup.inputs);

    if (setup.bypass)
    {
        // Nothing of a bypassed block reaches the link: the next block processed is the first frame.
        auto next = makeNumberedBlock (hostChannels, 16, 1);
        processor.processBlock (next, midi);

        ASSERT_TRUE (waitUntil ([&] { return fixture.listener.getNumFrames() >= 1; }));
        // A message is 14 header bytes plus 4 bytes per sample. For two channels the 16-sample
        // block gives 14 + 4 * 2 * 16 = 142 bytes, while the bypassed 64-sample block would have
        // given 526.
        EXPECT_EQ (fixture.listener.getFrames().front().message.size(), 14u + 4u * (size_t) sentChannels * 16u)
            << "the bypassed block reached the link";
        return;
    }

    ASSERT_TRUE (waitUntil ([&] { return fixture.listener.getNumFrames() == 1; }));
    const auto frame = fixture.listener.getFrames().front();

    ASSERT_EQ (frame.message.size(), 14u + 4u * (size_t) sentChannels * numSamples);
    // Byte 1 of the message is the channel count, which tells a mono frame from a stereo one half
    // as long.
    EXPECT_EQ (frame.message[1], sentChannels);

    for (auto channel = 0; channel < sentChannels; ++channel)
        EXPECT_EQ (channelOfMessage (frame.message, channel, numSamples), samplesOf (input, channel));
}

// The name generator prints each case through its stream operator, so a failure names the layout
// and switches.
INSTANTIATE_TEST_SUITE_P (Table, ProcessorLayouts, ::testing::ValuesIn (allProcessorCases()),
                          [] (const auto& testInfo) { return ::testing::PrintToString (testInfo.param); });

//==============================================================================
TEST (Processor, AcceptsAnyInputWithAMonoOrStereoOutputOnly)
{
    TambrelloPluginAudioProcessor processor;

    for (auto inputs : { 0, 1, 2, 6 })
    {
        EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutFor (inputs, 1))) << inputs;
        EXPECT_TRUE (processor.checkBusesLayoutSupported (layoutFor (inputs, 2))) << inputs;
        EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutFor (inputs, 0))) << inputs;
        EXPECT_FALSE (processor.checkBusesLayoutSupported (layoutFor (inputs, 6))) << inputs;
    }

    auto layout = layoutFor (2, 2);
    // layoutFor (2, 6) has a discrete set of six channels; this is the named 5.1 set, which has to
    // be refused as well.
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout));
}

TEST (Processor, AnswersTheHostsFixedQuestions)
{
    TambrelloPluginAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "TambrelloPlugin");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // There is a single program, and its name is the answer for indexes outside the range too,
    // including a negative one.
    for (auto index : { 0, 1, -1, 42 })
        EXPECT_EQ (processor.getProgramName (index), "Basic");

    ASSERT_EQ (processor.getParameters().size(), 1);
    // Hosts store automation and parameter values under this ID, so changing it would cut existing
    // sessions off from the parameter.
    EXPECT_EQ (processor.passthrough->paramID, "passthrough");
    EXPECT_EQ (processor.passthrough->getName (100), "Passthrough");
    EXPECT_EQ (processor.passthrough->getLabel(), "");
    EXPECT_TRUE (processor.passthrough->get());
    // AudioParameterBool keeps its override of getDefaultValue private, so the call goes through
    // the base class. 1.0 is the normalised form of on.
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*processor.passthrough).getDefaultValue(), 1.0f);

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

//==============================================================================
TEST (ProcessorLifecycle, EachPrepareReplacesTheLinkAndReleaseDropsIt)
{
    ProcessorWithListener fixture;
    auto& processor = fixture.processor;

    EXPECT_EQ (processor.appLink, nullptr);
    EXPECT_EQ (processor.preparedSampleRate, 0);
    EXPECT_EQ (processor.preparedBlockSize, 0);

    // The fraction shows that the rate is truncated: 44100.75 is kept as 44100, where rounding
    // would give 44101.
    ASSERT_TRUE (fixture.prepareAndConnect (44100.75, 256));
    EXPECT_EQ (processor.preparedSampleRate, 44100);
    EXPECT_EQ (processor.preparedBlockSize, 256);

    // A plain pointer, used only to compare addresses. A counted one would keep the old link alive
    // and spoil the check that its connection closes; this one must not be dereferenced after the
    // next prepare.
    const AppLink* first = processor.appLink.get();
    ASSERT_TRUE (fixture.prepareAndConnect (44100.75, 256));
    EXPECT_NE (processor.appLink.get(), first) << "a repeated prepare with the same settings still replaces the link";
    // The processor is the sole owner, so letting go of this reference is enough to destroy the
    // link.
    EXPECT_EQ (processor.appLink->getReferenceCount(), 1);

    // The old link's connection closes; only the new one stays open.
    ASSERT_TRUE (
        waitUntil ([&] { return fixture.listener.getNumAccepted() == 2 && fixture.listener.getNumOpen() == 1; }));

    // The second round releases a processor that has nothing left to release, which must leave the
    // same state.
    for (auto i = 0; i < 2; ++i)
    {
        processor.releaseResources();
        EXPECT_EQ (processor.appLink, nullptr);
        EXPECT_EQ (processor.preparedSampleRate, 0);
        EXPECT_EQ (processor.preparedBlockSize, 0);
    }

    EXPECT_TRUE (waitUntil ([&] { return fixture.listener.getNumOpen() == 0; }));
}

// 3.0e9 is above the largest 32-bit int, 2147483647, and C++ leaves the conversion of such a
// double, of an infinity or of NaN to int undefined. The stored rate must therefore be 0, while
// the block size and the connection are not affected.
TEST (ProcessorLifecycle, ARateWithoutAWholeNumberOfHertzIsPreparedAsZero)
{
    // A host's setup may carry any double; one that no int holds still prepares a link.
    for (const auto rate : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 3.0e9, -3.0e9 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        ProcessorWithListener fixture;
        ASSERT_TRUE (fixture.prepareAndConnect (rate, 256));
        EXPECT_EQ (fixture.processor.preparedSampleRate, 0);
        EXPECT_EQ (fixture.processor.preparedBlockSize, 256);
    }
}

TEST (ProcessorLifecycle, DestroyingAPreparedProcessorClosesItsConnection)
{
    // Both live outside the inner scope, so the listener is still there to notice the close after
    // the processor is gone.
    LoopbackListener listener;
    ScopedLinkPort port (listener.getPort());

    {
        TambrelloPluginAudioProcessor processor;
        processor.prepareToPlay (48000.0, 128);
        // Waiting for the accept as well matters: the client side can be connected before the
        // listener has accepted, and the count of open connections would then be 0 too early.
        ASSERT_TRUE (waitUntil ([&] { return processor.appLink->isConnected() && listener.getNumAccepted() == 1; }));
    }

    EXPECT_TRUE (waitUntil ([&] { return listener.getNumOpen() == 0; }));
    // Still one connection: destruction must not open another.
    EXPECT_EQ (listener.getNumAccepted(), 1);
}

// Without input channels a message is its 14-byte header alone, whether the block has 0 or 32
// samples. Such blocks still have to produce one frame each.
TEST (ProcessorLifecycle, ZeroSampleBlocksAndBlocksWithoutInputStillReachTheLink)
{
    ProcessorWithListener fixture;
    auto& processor = fixture.processor;
    ASSERT_TRUE (processor.setBusesLayout (layoutFor (0, 2)));
    ASSERT_TRUE (fixture.prepareAndConnect());

    juce::AudioBuffer<float> empty (2, 0);
    juce::AudioBuffer<float> noInput = makeNumberedBlock (2, 32);
    juce::MidiBuffer midi;

    processor.processBlock (empty, midi);
    processor.processBlock (noInput, midi);

    ASSERT_TRUE (waitUntil ([&] { return fixture.listener.getNumFrames() == 2; }));

    for (auto& frame : fixture.listener.getFrames())
    {
        EXPECT_EQ (frame.message.size(), 14u);
        EXPECT_EQ (frame.message[1], 0) << "no channels";
    }

    // The buffer went in filled by makeNumberedBlock, so the processor must clear outputs that no
    // input feeds.
    EXPECT_TRUE (channelIsSilent (noInput, 0));
    EXPECT_TRUE (channelIsSilent (noInput, 1));
}

TEST (ProcessorLifecycle, ABlockLongerThanPreparedReachesTheLinkInPreparedSizePiecesWholeAndInOrder)
{
    // A host that sends more than it announced broke its promise; the audio still arrives whole,
    // as consecutive frames no longer than the prepared size.
    ProcessorWithListener fixture;
    auto& processor = fixture.processor;
    ASSERT_TRUE (fixture.prepareAndConnect (48000.0, 64));

    // 200 samples split into three full pieces and a rest of 8, 128 into exactly two with no empty
    // third, and 63 stays whole.
    for (auto [numSamples, pieces] :
         { std::pair { 200, std::vector<int> { 64, 64, 64, 8 } }, { 128, { 64, 64 } }, { 63, { 63 } } })
    {
        const auto input = makeNumberedBlock (2, numSamples, numSamples);
        auto hostBuffer = input;
        juce::MidiBuffer midi;
        // The listener keeps the frames of earlier rounds, so this round's are found relative to
        // this count: the rounds begin at 0, 4 and 6.
        const auto before = fixture.listener.getNumFrames();

        processor.processBlock (hostBuffer, midi);

        EXPECT_TRUE (channelEquals (hostBuffer, 0, input.getReadPointer (0), numSamples)) << numSamples;
        ASSERT_TRUE (waitUntil ([&] { return fixture.listener.getNumFrames() == before + pieces.size(); }))
            << numSamples;

        const auto frames = fixture.listener.getFrames();
        auto offset = 0;

        for (size_t i = 0; i < pieces.size(); ++i)
        {
            const auto& message = frames[before + i].message;
            // A full stereo piece has 14 + 2 * 4 * 64 = 526 bytes, the rest of 8 samples only 78.
            ASSERT_EQ (message.size(), 14u + 2u * 4u * (size_t) pieces[i]) << numSamples << ", piece " << i;

            for (auto channel = 0; channel < 2; ++channel)
                EXPECT_EQ (channelOfMessage (message, channel, pieces[i]),
                           std::vector<float> (input.getReadPointer (channel, offset),
                                               input.getReadPointer (channel, offset) + pieces[i]))
                    << numSamples << ", piece " << i << ", channel " << channel;

            offset += pieces[i];
        }
    }
}

TEST (ProcessorLifecycle, AHugeUnannouncedBlockIsProcessedAndTheStreamGoesOnAfterIt)
{
    // Far more pieces than the queue holds: those that find it full are dropped, nothing else.
    ProcessorWithListener fixture;
    auto& processor = fixture.processor;
    ASSERT_TRUE (fixture.prepareAndConnect (48000.0, 64));

    // Every sample holds its own index (exact in a float below 2^24), so each piece that arrives says
    // which part of the block it carried.
    constexpr int numSamples = 1 << 20;
    // The block makes 2^20 / 64 = 16384 pieces.
    constexpr int pieceSize = 64;
    juce::AudioBuffer<float> hostBuffer (2, numSamples);

    for (auto i = 0; i < numSamples; ++i)
    {
        hostBuffer.setSample (0, i, (float) i);
        // The negated index in the second channel makes swapped channels show up.
        hostBuffer.setSample (1, i, -(float) i);
    }

    const auto input = hostBuffer;
    juce::MidiBuffer midi;

    processor.processBlock (hostBuffer, midi);
    // Dropping pieces concerns the link alone; the host's audio must be complete.
    EXPECT_TRUE (channelEquals (hostBuffer, 0, input.getReadPointer (0), numSamples));
    EXPECT_TRUE (channelEquals (hostBuffer, 1, input.getReadPointer (1), numSamples));

    // Once the queue has drained, an ordinary block streams as usual, and arrives last.
    ASSERT_TRUE (waitUntil ([&] { return processor.appLink->getNumQueuedBlocks() == 0; }));

    juce::AudioBuffer<float> small = makeNumberedBlock (2, 16, 5);
    const auto smallInput = small;
    *processor.passthrough = false;
    // Passthrough is off, so the host hears silence, yet the link must still carry the input: the
    // last frame is compared with smallInput below.
    processor.processBlock (small, midi);
    EXPECT_TRUE (channelIsSilent (small, 0));

    // 142 bytes, against 526 for a piece of the huge block, so the size alone identifies the small
    // block's frame.
    const auto smallMessageSize = 14u + 2u * 4u * 16u;
    ASSERT_TRUE (waitUntil ([&] {
        const auto frames = fixture.listener.getFrames();
        return ! frames.empty() && frames.back().message.size() == smallMessageSize;
    }));

    const auto frames = fixture.listener.getFrames();
    ASSERT_GT (frames.size(), 1u) << "none of the huge block's pieces arrived";
    EXPECT_EQ (channelOfMessage (frames.back().message, 1, 16),
               std::vector<float> (smallInput.getReadPointer (1), smallInput.getReadPointer (1) + 16));

    // The pieces that arrived are whole consecutive slices of the block, in the block's order; the
    // first piece always finds the queue empty, so it is never the one dropped.
    auto previousOffset = -pieceSize;

    // Leaves out the last frame, which belongs to the small block.
    for (size_t i = 0; i + 1 < frames.size(); ++i)
    {
        ASSERT_EQ (frames[i].message.size(), 14u + 2u * 4u * (size_t) pieceSize) << "frame " << i;

        // Channel 0 holds sample indexes, so a piece's first sample is its position in the block.
        const auto offset = (int) channelOfMessage (frames[i].message, 0, pieceSize).front();
        ASSERT_EQ (offset % pieceSize, 0) << "frame " << i << " starts inside a piece";
        // Gaps are allowed, since pieces may be dropped, but not repeats or steps back: 0, 64, 256
        // passes with the pieces at 128 and 192 missing.
        ASSERT_GT (offset, previousOffset) << "frame " << i << " arrived out of order";

        if (i == 0)
        {
            EXPECT_EQ (offset, 0) << "the first piece was lost";
        }

        for (auto channel = 0; channel < 2; ++channel)
            ASSERT_EQ (channelOfMessage (frames[i].message, channel, pieceSize),
                       std::vector<float> (input.getReadPointer (channel, offset),
                                           input.getReadPointer (channel, offset) + pieceSize))
                << "frame " << i << ", channel " << channel;

        previousOffset = offset;
    }

    // A full queue must cost pieces, not the connection.
    EXPECT_TRUE (processor.appLink->isConnected());
}

//==============================================================================
namespace
{
    struct StateCase
    {
        std::vector<juce::uint8> bytes;
        bool initiallyOn;
        bool expectedOn;
        // Whether the restore must reach the processor's listener, which is the case exactly when
        // the value changes.
        bool expectNotification;
    };
}

// The state is one byte, 1 for on and 0 for off. It is added after what the block already holds,
// so three existing bytes become four and the old ones stay intact.
TEST (ProcessorState, SavesOneByteAppendedToWhatTheBlockHolds)
{
    TambrelloPluginAudioProcessor processor;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    ASSERT_EQ (state.getSize(), 1u);
    EXPECT_EQ (state[0], 0x01);

    *processor.passthrough = false;
    juce::MemoryBlock withExisting ("abc", 3);
    processor.getStateInformation (withExisting);
    ASSERT_EQ (withExisting.getSize(), 4u);
    EXPECT_EQ (withExisting[3], 0x00);
    EXPECT_EQ (withExisting.toString().substring (0, 3), "abc");
}

// Only the first byte counts and any value but zero means on, so 0x02 turns it on and 0x00
// followed by 0x01 turns it off. No bytes at all also means off.
TEST (ProcessorState, RestoresFromTheFirstByteAndNotifiesOnlyOnChange)
{
    const std::vector<StateCase> cases {
        { { 0x01 }, false, true, true },
        { { 0x02 }, false, true, true },
        { { 0x01, 0x00, 0x7f }, false, true, true },
        { { 0x00 }, true, false, true },
        { { 0x00, 0x01 }, true, false, true },
        { {}, true, false, true },       // empty means off
        { { 0x01 }, true, true, false }, // same value: nobody is told
        { { 0x00 }, false, false, false },
        { {}, false, false, false },
    };

    for (const auto& c : cases)
    {
        TambrelloPluginAudioProcessor processor;
        *processor.passthrough = c.initiallyOn;

        HostNotifications notifications;
        // Added after the starting value is set, so that assignment is not counted, and removed
        // again before the listener goes out of scope.
        processor.addListener (&notifications);
        processor.setStateInformation (c.bytes.data(), (int) c.bytes.size());
        processor.removeListener (&notifications);

        const auto label = ::testing::PrintToString (c.bytes) + (c.initiallyOn ? " from on" : " from off");
        EXPECT_EQ (processor.passthrough->get(), c.expectedOn) << label;
        EXPECT_EQ (notifications.values.size(), c.expectNotification ? 1u : 0u) << label;

        // EXPECT_EQ does not end the test, so an empty list has to be ruled out before front() is
        // called.
        if (c.expectNotification && ! notifications.values.empty())
        {
            EXPECT_EQ (notifications.values.front(), c.expectedOn ? 1.0f : 0.0f) << label;
        }
    }
}

TEST (ProcessorState, NullOrRandomStateNeverCrashes)
{
    TambrelloPluginAudioProcessor processor;
    // The parameter starts on, so ending up off shows that a null pointer with size 0 is handled
    // as an empty state and not ignored.
    processor.setStateInformation (nullptr, 0);
    EXPECT_FALSE (processor.passthrough->get());

    // A fixed seed repeats the same 200 states in each run, so a failure can be reproduced.
    juce::Random random (1234);

    for (auto i = 0; i < 200; ++i)
    {
        // Lengths run from 0 to 63, which includes the empty state.
        std::vector<juce::uint8> bytes ((size_t) random.nextInt (64));

        for (auto& b : bytes)
            b = (juce::uint8) random.nextInt (256);

        processor.setStateInformation (bytes.data(), (int) bytes.size());
        EXPECT_EQ (processor.passthrough->get(), ! bytes.empty() && bytes[0] != 0);
    }
}
