// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h): the module is loaded
// as a DAW on this platform loads it (dlopen and ModuleEntry on Linux, LoadLibrary and InitDll on
// Windows) and driven only through the VST3 interfaces. This file: parameters, MIDI mapping, units
// and the factory preset list.

#include "ConformanceTests.h"

namespace
{
    //==============================================================================
    using ConformanceParameterIds = ConformanceTest;

    // Parameter IDs are what a host stores in automation and projects, so this test works the hash
    // out again from the string ID instead of relying on the shared constant alone.
    TEST_F (ConformanceParameterIds, PassthroughIdIsTheThirtyOneBitHashOfItsStringId)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        // The framework's rule: hash = hash * 31 + code point over the string ID ("passthrough" in
        // the processor), with 32-bit wrap-around, then the top bit cleared.
        Steinberg::uint32 hash = 0;

        // With hash starting at 0, "p" gives 112 and "pa" gives 112 * 31 + 97 = 3569. The
        // arithmetic stays unsigned because overflow then wraps by definition, and the cast
        // through unsigned char keeps a character from being sign-extended.
        for (const char c : std::string ("passthrough"))
            hash = hash * 31u + (Steinberg::uint32) (unsigned char) c;

        // Keyed by title, so the checks below do not depend on the order of the parameters.
        // Looking up a title that was not reported yields ID 0 and does not stop the test.
        std::map<std::u16string, Vst::ParamID> reported;
        auto& controller = instance->getController();

        for (Steinberg::int32 index = 0; index < controller.getParameterCount(); ++index)
        {
            Vst::ParameterInfo info {};
            ASSERT_EQ (controller.getParameterInfo (index, info), Steinberg::kResultTrue);
            reported[Vst3Strings::fromTChars (info.title)] = info.id;
        }

        // The mask clears bit 31, so 0x80000001 would become 1. VST3 leaves IDs above 0x7FFFFFFF
        // to the host.
        EXPECT_EQ (reported[u"Passthrough"], hash & 0x7FFFFFFFu);
        // Ties the constant that other tests use to address the parameter to the computed hash.
        EXPECT_EQ (reported[u"Passthrough"], passthroughId);
        // Bypass does not follow the hash rule: its ID is a four-character code.
        EXPECT_EQ (reported[u"Bypass"], fourCharCode ("byps"));

        // Queries the controller for the interface and holds the reference until the end of the
        // scope. The pointer is null if the query fails, hence the assertion before its first use.
        FUnknownPtr<Vst::IUnitInfo> units (&controller);
        ASSERT_NE (units.get(), nullptr);
        Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
        EXPECT_EQ (list.id, (Vst::ProgramListID) fourCharCode ("prst"));
    }

    TEST_F (ConformanceTest, ControllerListsPassthroughThenBypass)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& controller = instance->getController();

        struct ExpectedParameter
        {
            Vst::ParamID id;
            const char16_t* title;
            double defaultValue;
            Steinberg::int32 flags;
        };

        // The row order is the index order the controller must report. Flags are compared as a
        // whole, so an additional flag fails as surely as a lacking one.
        const ExpectedParameter expected[] = {
            { passthroughId, u"Passthrough", 1.0, Vst::ParameterInfo::kCanAutomate },
            { bypassId, u"Bypass", 0.0, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass },
        };

        // Must stop the test on a mismatch, because the loop below reads exactly two entries by
        // index.
        ASSERT_EQ (controller.getParameterCount(), 2);

        for (Steinberg::int32 index = 0; index < 2; ++index)
        {
            const auto& parameter = expected[index];
            SCOPED_TRACE (index);

            Vst::ParameterInfo info {};
            ASSERT_EQ (controller.getParameterInfo (index, info), Steinberg::kResultTrue);

            EXPECT_EQ (info.id, parameter.id);
            EXPECT_EQ (Vst3Strings::fromTChars (info.title), parameter.title);
            EXPECT_EQ (Vst3Strings::fromTChars (info.units), u"");
            EXPECT_EQ (info.stepCount, 1); // a switch: two states
            EXPECT_EQ (info.defaultNormalizedValue, parameter.defaultValue);
            EXPECT_EQ (info.unitId, Vst::kRootUnitId);
            EXPECT_EQ (info.flags, parameter.flags);

            // Asked by ID, not by index: a fresh instance must already stand at the default it
            // declares. Exact comparison works because 0.0 and 1.0 have exact representations.
            EXPECT_EQ (controller.getParamNormalized (parameter.id), parameter.defaultValue);
        }

        // No program-change parameter for a single program.
        for (Steinberg::int32 index = 0; index < controller.getParameterCount(); ++index)
        {
            Vst::ParameterInfo info {};
            controller.getParameterInfo (index, info);
            EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0);
        }
    }

    TEST_F (ConformanceTest, NoMidiControllerIsMappedToAParameter)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        FUnknownPtr<Vst::IMidiMapping> mapping (&instance->getController());

        if (mapping == nullptr)
            return; // a controller without the interface maps nothing either

        for (Steinberg::int16 channel = 0; channel < 16; ++channel)
        {
            // The range goes past the 128 MIDI controllers: VST3 numbers aftertouch 128 and pitch
            // bend 129.
            for (Vst::CtrlNumber number = 0; number < Vst::kCountCtrlNumber; ++number)
            {
                // Reset on each pass, so a failure message cannot show an ID left from an earlier
                // controller.
                Vst::ParamID id = Vst::kNoParamId;
                // A result other than kResultTrue counts as unmapped. The assertion ends the test
                // at the first mapping found.
                ASSERT_NE (mapping->getMidiControllerAssignment (0, channel, number, id), Steinberg::kResultTrue)
                    << "channel " << channel << " controller " << number << " is mapped to " << id;
            }
        }
    }

    //==============================================================================
    TEST_F (ConformanceTest, OneRootUnitWithOneFactoryPresetList)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        // The controller answers for the units; the framework's component answers the same.
        struct Source
        {
            const char* label;
            // Not owned: the instance above keeps both objects alive throughout the loop.
            Steinberg::FUnknown* object;
        };

        // Each element names Source because the list's type could not be deduced from bare nested
        // braces.
        for (const auto& source :
             { Source { "controller", &instance->getController() }, Source { "component", &instance->getComponent() } })
        {
            SCOPED_TRACE (source.label);

            FUnknownPtr<Vst::IUnitInfo> units (source.object);
            ASSERT_NE (units.get(), nullptr);

            ASSERT_EQ (units->getUnitCount(), 1);

            Vst::UnitInfo unit {};
            ASSERT_EQ (units->getUnitInfo (0, unit), Steinberg::kResultTrue);
            EXPECT_EQ (unit.id, Vst::kRootUnitId);
            EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
            EXPECT_EQ (Vst3Strings::fromTChars (unit.name), u"Root Unit");
            // The root unit refers to its presets by list ID, which must match the ID the list
            // itself reports below.
            EXPECT_EQ (unit.programListId, (Vst::ProgramListID) presetListId);

            ASSERT_EQ (units->getProgramListCount(), 1);

            Vst::ProgramListInfo list {};
            ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
            EXPECT_EQ (list.id, (Vst::ProgramListID) presetListId);
            EXPECT_EQ (Vst3Strings::fromTChars (list.name), u"Factory Presets");
            EXPECT_EQ (list.programCount, 1);

            Vst::String128 programName {};
            // Addressed by list ID and then program index. With a program count of 1, index 0 is
            // the only valid one.
            ASSERT_EQ (units->getProgramName (presetListId, 0, programName), Steinberg::kResultTrue);
            EXPECT_EQ (Vst3Strings::fromTChars (programName), u"Basic");
        }
    }
}
