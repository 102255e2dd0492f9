// States and class indices that a hostile project file or a careless host can hand the built
// bundle, through the raw VST3 interfaces. The framework's wrapper parses the state before our
// processor sees it: a size inside the state that does not fit the data must get the state refused
// and the plug-in left as it was, never a read outside the data. Each state reaches the plug-in as
// a host hands it over, to the component and then to its controller. Run under AddressSanitizer, a
// read outside the data fails the test even where it would not crash.

#include "support/Vst3HostTest.h"
#include "support/Vst3ParameterChanges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Vst = Steinberg::Vst;

using Steinberg::FUnknownPtr;

namespace
{
    constexpr Vst::ParamID passthroughId = 0x290CA194;
    constexpr Vst::ParamID bypassId = 0x62797073;

    //==============================================================================
    /** The framework's container behind the processor's bytes, as it writes it: a zero marker, the
        private data, the private data's size as a little-endian 64-bit number, then the identifier.
    */
    const std::string identifier = "JUCEPrivateData";
    constexpr size_t sizeFieldLength = 8;
    constexpr size_t markerLength = 8;

    size_t sizeFieldOffset (const std::vector<char>& state)
    {
        return state.size() - identifier.size() - sizeFieldLength;
    }

    std::uint64_t readSizeField (const std::vector<char>& state)
    {
        std::uint64_t value = 0;

        for (size_t i = sizeFieldLength; i > 0; --i)
            value = (value << 8) | (unsigned char) state[sizeFieldOffset (state) + i - 1];

        return value;
    }

    std::vector<char> withSizeField (std::vector<char> state, std::uint64_t value)
    {
        for (size_t i = 0; i < sizeFieldLength; ++i)
            state[sizeFieldOffset (state) + i] = (char) (value >> (8 * i));

        return state;
    }

    std::vector<char> lastBytes (const std::vector<char>& state, size_t count)
    {
        return { state.end() - (std::ptrdiff_t) count, state.end() };
    }

    /** Processor bytes, a marker, the given private data with its size, and the identifier. */
    std::vector<char> container (std::vector<char> processorBytes, const std::vector<char>& privateData)
    {
        auto state = std::move (processorBytes);
        state.insert (state.end(), markerLength, 0);
        state.insert (state.end(), privateData.begin(), privateData.end());
        state.insert (state.end(), sizeFieldLength, 0);
        state.insert (state.end(), identifier.begin(), identifier.end());
        return withSizeField (state, privateData.size());
    }

    /** The private data of a saved state, found through its own (trusted) size field. */
    std::vector<char> privateDataOf (const std::vector<char>& state)
    {
        const auto end = sizeFieldOffset (state);
        const auto begin = end - (size_t) readSizeField (state);
        return { state.begin() + (std::ptrdiff_t) begin, state.begin() + (std::ptrdiff_t) end };
    }

    //==============================================================================
    /** Sets the switches the way automation reaches the plug-in, as parameter changes in a
        process call, and stops processing again, as a host does before it saves a project.
    */
    void setSwitches (Vst3PluginInstance& instance, bool passthroughOn, bool bypassOn)
    {
        ASSERT_TRUE (instance.startProcessing());

        auto changes = Steinberg::owned (new Vst3ParameterChanges());
        changes->set (passthroughId, passthroughOn ? 1.0 : 0.0);
        changes->set (bypassId, bypassOn ? 1.0 : 0.0);
        EXPECT_EQ (instance.flushParameters (*changes), Steinberg::kResultTrue);

        instance.stopProcessing();
    }

    //==============================================================================
    class StateSafetyTest : public Vst3HostTest
    {
    protected:
        /** What an instance with these switches saves. */
        std::vector<char> stateWith (bool passthroughOn, bool bypassOn)
        {
            const auto source = createInstance();
            EXPECT_TRUE (source->isReady()) << source->getFailure();

            if (! source->isReady())
                return {};

            setSwitches (*source, passthroughOn, bypassOn);
            return source->saveState();
        }
    };

    //==============================================================================
    /** A host's stream: whether it tells its size, and the most bytes one read returns (0: all
        that is asked). Short reads are allowed by the interface; hosts reading a project from a
        file or an archive give them.
    */
    struct HostStream
    {
        const char* name;
        bool sizeable;
        Steinberg::int32 maxBytesPerRead;
    };

    const HostStream hostStreams[] = {
        { "sized", true, 0 },
        { "unsized", false, 0 },
        { "sized, a byte per read", true, 1 },
        { "sized, 7 bytes per read", true, 7 },
        { "unsized, 7 bytes per read", false, 7 },
    };

    TEST_F (StateSafetyTest, WellFormedStatesRestoreExactly)
    {
        for (const auto& stream : hostStreams)
        {
            for (const auto passthroughOn : { true, false })
            {
                for (const auto bypassOn : { true, false })
                {
                    SCOPED_TRACE (std::string (stream.name) + " stream, passthrough " + (passthroughOn ? "on" : "off")
                                  + ", bypass " + (bypassOn ? "on" : "off"));

                    const auto saved = stateWith (passthroughOn, bypassOn);

                    const auto restored = createInstance();
                    ASSERT_TRUE (restored->isReady()) << restored->getFailure();
                    setSwitches (*restored, ! passthroughOn, ! bypassOn);

                    EXPECT_EQ (restored->restoreState (saved, stream.sizeable, stream.maxBytesPerRead),
                               Steinberg::kResultTrue);
                    EXPECT_EQ (restored->saveState(), saved);
                }
            }
        }
    }

    TEST_F (StateSafetyTest, AnEmptyPrivateSectionRestoresThePassthroughAndKeepsTheBypass)
    {
        // What the framework writes for a processor that has a bypass parameter of its own.
        const auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        setSwitches (*instance, true, true);

        EXPECT_EQ (instance->restoreState (container ({ 0x00 }, {}), true), Steinberg::kResultTrue);
        EXPECT_EQ (instance->saveState(), stateWith (false, true));
    }

    /** A private tree as the framework writes one, with the given bytes after its type name. */
    std::vector<char> privateTree (std::initializer_list<int> afterTheType)
    {
        std::vector<char> tree (identifier.begin(), identifier.end());
        tree.push_back (0);

        for (const auto byte : afterTheType)
            tree.push_back ((char) byte);

        return tree;
    }

    /** Trees nested as deep as the bytes allow: each level a one-letter type, no properties and
        one child; the reader recurses once per level.
    */
    std::vector<char> deeplyNestedTree (size_t levels)
    {
        auto tree = privateTree ({ 0x00, 0x01, 0x01 });

        for (size_t i = 0; i < levels; ++i)
            tree.insert (tree.end(), { 'A', 0x00, 0x00, 0x01, 0x01 });

        tree.insert (tree.end(), { 'A', 0x00, 0x00, 0x00 });
        return tree;
    }

    //==============================================================================
    /** A state made from a saved one (passthrough on, bypass off), that the plug-in must refuse. */
    struct CraftedState
    {
        const char* name;
        std::function<std::vector<char> (const std::vector<char>& saved)> make;
    };

    std::ostream& operator<< (std::ostream& stream, const CraftedState& crafted) { return stream << crafted.name; }

    /** The largest private data that fits in front of the size field: all but the marker. */
    std::uint64_t roomForPrivateData (const std::vector<char>& saved)
    {
        return saved.size() - markerLength - sizeFieldLength - identifier.size();
    }

    const CraftedState craftedStates[] = {
        { "SizeFieldTwoToThe30", [] (auto& s) { return withSizeField (s, std::uint64_t (1) << 30); } },
        { "SizeFieldTwoToThe31MinusOne", [] (auto& s) { return withSizeField (s, 0x7FFFFFFFu); } },
        { "SizeFieldIsTheStatesLength", [] (auto& s) { return withSizeField (s, s.size()); } },
        { "SizeFieldOnePastTheData", [] (auto& s) { return withSizeField (s, roomForPrivateData (s) + 1); } },
        { "SizeFieldExactlyAtTheStart", [] (auto& s) { return withSizeField (s, roomForPrivateData (s)); } },
        { "SizeFieldZero", [] (auto& s) { return withSizeField (s, 0); } },
        { "SizeFieldAllOnes", [] (auto& s) { return withSizeField (s, ~std::uint64_t (0)); } },
        { "SizeFieldMostNegative", [] (auto& s) { return withSizeField (s, std::uint64_t (1) << 63); } },
        { "SizeFieldMinusTheRealSize",
          [] (auto& s) { return withSizeField (s, std::uint64_t (0) - readSizeField (s)); } },
        { "SizeFieldOneMore", [] (auto& s) { return withSizeField (s, readSizeField (s) + 1); } },
        { "SizeFieldOneLess", [] (auto& s) { return withSizeField (s, readSizeField (s) - 1); } },
        { "OnlyTheSizeFieldAndIdentifier",
          [] (auto& s) { return lastBytes (s, sizeFieldLength + identifier.size()); } },
        { "OnlyTheIdentifier", [] (auto& s) { return lastBytes (s, identifier.size()); } },
        { "OneByteShortOfTheFixedTrailer",
          [] (auto& s) { return lastBytes (s, markerLength + sizeFieldLength + identifier.size() - 1); } },
        { "AByteAndTheIdentifier",
          [] (auto&) {
        auto b = std::vector<char> (identifier.begin(), identifier.end());
        b.insert (b.begin(), 0x01);
        return b;
    } },
        { "TruncatedPrivateData",
          [] (auto& s) {
        auto p = privateDataOf (s);
        p.resize (3);
        return container ({ 0x01 }, p);
    } },
        { "ForeignPrivateData",
          [] (auto& s) { return container ({ 0x01 }, std::vector<char> (privateDataOf (s).size(), 'X')); } },
        { "MarkerNotZero",
          [] (auto& s) {
        auto c = s;
        c[1] = 0x01;
        return c;
    } },
        // Counts inside the private tree: one property "Bypass" holding an array of 2^31-1
        // elements in a few bytes, 2^31-1 properties, a child count of 2^31-1, a tree nested
        // 200,000 deep.
        { "PrivateArrayOfTwoToThe31Elements",
          [] (auto&) {
        return container ({ 0x01 }, privateTree ({ 0x01, 'B', 'y', 'p', 'a', 's', 's', 0x00, 0x01, 0x06, 0x07, 0x04,
                                                   0xFF, 0xFF, 0xFF, 0x7F, 0x00 }));
    } },
        { "PrivatePropertyCountTwoToThe31",
          [] (auto&) { return container ({ 0x01 }, privateTree ({ 0x04, 0xFF, 0xFF, 0xFF, 0x7F })); } },
        { "PrivateChildCountTwoToThe31",
          [] (auto&) { return container ({ 0x01 }, privateTree ({ 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0x7F })); } },
        { "PrivateTreeNestedTooDeep", [] (auto&) { return container ({ 0x01 }, deeplyNestedTree (200000)); } },
        // A property count of -2^31 (a minus sign and 2^31 in four bytes): negating it as an int
        // overflowed in the walk that bounds the tree (UBSan).
        { "PrivatePropertyCountMinusTwoToThe31",
          [] (auto&) { return container ({ 0x01 }, privateTree ({ 0x84, 0x00, 0x00, 0x00, 0x80 })); } },
        // "Bypass" as a string of one byte, the lead byte of a three-byte sequence: String's
        // functions stepped over its terminating zero and read past its heap block (AddressSanitizer),
        // and a release build accepted the state. Found by the state fuzzer.
        { "PrivateStringValueEndingInALeadByte",
          [] (auto&) {
        return container (
            { 0x01 }, privateTree ({ 0x01, 0x01, 'B', 'y', 'p', 'a', 's', 's', 0x00, 0x01, 0x02, 0x05, 0xE9, 0x00 }));
    } },
        // "Bypass" set twice, to an array holding a double that is not a number, then to an array
        // holding a string: comparing the two turned the NaN into an int (UBSan). Found by the state
        // fuzzer.
        { "PrivatePropertySetTwiceFromANotANumber",
          [] (auto&) {
        return container ({ 0x01 }, privateTree ({ 0x01, 0x02, 'B',  'y',  'p',  'a',  's',  's',  0x00, 0x01, 0x0E,
                                                   0x07, 0x01, 0x01, 0x01, 0x09, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                   0x00, 0xF8, 0x7F, 'B',  'y',  'p',  'a',  's',  's',  0x00, 0x01,
                                                   0x07, 0x07, 0x01, 0x01, 0x01, 0x02, 0x05, 'a',  0x00 }));
    } },
    };

    class CraftedStateTest : public StateSafetyTest, public ::testing::WithParamInterface<CraftedState>
    {};

    TEST_P (CraftedStateTest, IsRefusedAndChangesNothing)
    {
        const auto saved = stateWith (true, false);
        ASSERT_GT (saved.size(), markerLength + sizeFieldLength + identifier.size());
        ASSERT_EQ (lastBytes (saved, identifier.size()), std::vector<char> (identifier.begin(), identifier.end()));

        const auto crafted = GetParam().make (saved);

        for (const auto sizeable : { true, false })
        {
            SCOPED_TRACE (sizeable ? "sized stream" : "unsized stream");

            // The instance holds the opposite switches, so any change would show in its state.
            const auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            setSwitches (*instance, false, true);
            const auto before = instance->saveState();

            EXPECT_EQ (instance->restoreState (crafted, sizeable), Steinberg::kResultFalse);
            EXPECT_EQ (instance->saveState(), before);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Refused, CraftedStateTest, ::testing::ValuesIn (craftedStates),
                              [] (const ::testing::TestParamInfo<CraftedState>& crafted) {
                                  return std::string (crafted.param.name);
                              });

    //==============================================================================
    /** A host's stream that tells another count than a read returned: that many bytes more (fewer
        when negative) for each read that returns bytes, with at most maxBytesPerRead a read (0: all
        that is asked).
    */
    struct MisreportingStream
    {
        const char* name;
        bool sizeable;
        Steinberg::int32 maxBytesPerRead;
        Steinberg::int32 misstatement;
    };

    const MisreportingStream misreportingStreams[] = {
        { "sized, a byte more", true, 0, 1 },
        { "unsized, a byte more", false, 0, 1 },
        { "sized, 4 KiB more", true, 0, 4096 },
        { "unsized, 4 KiB more", false, 0, 4096 },
        { "sized, a byte a read told as -1", true, 1, -2 },
        { "unsized, a byte a read told as -1", false, 1, -2 },
    };

    TEST_F (StateSafetyTest, ReadsToldAsOtherThanTheyWereAreRefusedAndChangeNothing)
    {
        // The processor's first byte turns the passthrough on, and the rest (ignored by it)
        // makes the state longer than the framework's read blocks.
        std::vector<char> processorBytes (3 * 4096, 0x00);
        processorBytes.front() = 0x01;
        const auto state = container (processorBytes, privateDataOf (stateWith (true, false)));

        {
            // Read as told, the state restores.
            const auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            setSwitches (*instance, false, true);

            EXPECT_EQ (instance->restoreState (state, false), Steinberg::kResultTrue);
            EXPECT_EQ (instance->saveState(), stateWith (true, false));
        }

        for (const auto& stream : misreportingStreams)
        {
            SCOPED_TRACE (std::string (stream.name) + " told per read");

            const auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            setSwitches (*instance, false, true);
            const auto before = instance->saveState();

            EXPECT_EQ (instance->restoreState (state, stream.sizeable, stream.maxBytesPerRead, stream.misstatement),
                       Steinberg::kResultFalse);
            EXPECT_EQ (instance->saveState(), before);
        }
    }

    //==============================================================================
    /** A state whose private tree is not quite what the framework writes but is read all the same,
        as a newer framework's may be: the switches it restores.
    */
    struct OddState
    {
        const char* name;
        std::vector<char> state;
        bool passthroughOn, bypassOn;
    };

    std::ostream& operator<< (std::ostream& stream, const OddState& odd) { return stream << odd.name; }

    // The tree's counts and lengths are compressed integers: a byte with the number of bytes that
    // follow, then the value (0x01 0x02 is 2). A value is its length, a type marker (1 an int,
    // 2 true, 8 binary data), then its bytes.
    const OddState oddStates[] = {
        // "Bypass" set twice, each time to an empty binary value: the second compared two empty
        // memory blocks by passing memcmp null pointers (UBSan).
        { "BypassSetTwiceToEmptyBinaryValues",
          container ({ 0x01 }, privateTree ({ 0x01, 0x02, 'B', 'y', 'p', 'a', 's',  's',  0x00, 0x01, 0x01, 0x08,
                                              'B',  'y',  'p', 'a', 's', 's', 0x00, 0x01, 0x01, 0x08, 0x00 })),
          true, false },
        { "AnotherPropertyBesideTheBypass",
          container ({ 0x00 }, privateTree ({ 0x01, 0x02, 'B', 'y',  'p',  'a',  's',  's',  0x00, 0x01, 0x01, 0x02,
                                              'N',  'e',  'w', 0x00, 0x01, 0x05, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00 })),
          false, true },
        { "BypassAsTheNumberOne",
          container ({ 0x01 }, privateTree ({ 0x01, 0x01, 'B', 'y', 'p', 'a', 's', 's', 0x00, 0x01, 0x05, 0x01, 0x01,
                                              0x00, 0x00, 0x00, 0x00 })),
          true, true },
    };

    class OddStateTest : public StateSafetyTest, public ::testing::WithParamInterface<OddState>
    {};

    TEST_P (OddStateTest, RestoresAsTheFrameworkReadsIt)
    {
        const auto& odd = GetParam();
        const auto expected = stateWith (odd.passthroughOn, odd.bypassOn);

        for (const auto sizeable : { true, false })
        {
            SCOPED_TRACE (sizeable ? "sized stream" : "unsized stream");

            const auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            setSwitches (*instance, ! odd.passthroughOn, ! odd.bypassOn);

            EXPECT_EQ (instance->restoreState (odd.state, sizeable), Steinberg::kResultTrue);
            EXPECT_EQ (instance->saveState(), expected);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Read, OddStateTest, ::testing::ValuesIn (oddStates),
                              [] (const ::testing::TestParamInfo<OddState>& odd) {
                                  return std::string (odd.param.name);
                              });

    //==============================================================================
    TEST_F (StateSafetyTest, ClassInfoOutsideTheListIsAnInvalidArgument)
    {
        ASSERT_EQ (factory->countClasses(), 2);

        FUnknownPtr<Steinberg::IPluginFactory2> factory2 (factory);
        FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory);
        ASSERT_NE (factory2.get(), nullptr);
        ASSERT_NE (factory3.get(), nullptr);

        for (const Steinberg::int32 index : { -1, 2, 3, 1000, std::numeric_limits<Steinberg::int32>::min(),
                                              std::numeric_limits<Steinberg::int32>::max() })
        {
            SCOPED_TRACE ("index " + std::to_string (index));

            Steinberg::PClassInfo plain {};
            Steinberg::PClassInfo2 extended {};
            Steinberg::PClassInfoW unicode {};

            EXPECT_EQ (factory->getClassInfo (index, &plain), Steinberg::kInvalidArgument);
            EXPECT_EQ (factory2->getClassInfo2 (index, &extended), Steinberg::kInvalidArgument);
            EXPECT_EQ (factory3->getClassInfoUnicode (index, &unicode), Steinberg::kInvalidArgument);
        }
    }
}
