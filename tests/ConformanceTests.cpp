// Conformance of the built VST3 bundle as a host sees it. The module is loaded as a DAW on this
// platform loads it (dlopen and ModuleEntry on Linux, LoadLibrary and InitDll on Windows) and
// driven only through the VST3 interfaces: the module file, the
// factory and its class records, component and controller creation and connection, buses and
// arrangements, parameters, units, state, and audio processing.

#if defined (_WIN32)
 #include "support/PeExports.h"
 #include "support/WindowsVersionResource.h"
#else
 #include "support/CallCounting.h"
 #include "support/ElfExports.h"
 #include "support/LoopbackListener.h"
 #include "support/StalledWriter.h"
 #include "support/ThreadList.h"
 #include <atomic>
 #include <chrono>
 #include <optional>
 #include <poll.h>
 #include <sys/ioctl.h>
 #include <thread>
#endif
#include "support/LayoutAndSwitches.h"
#include "support/StderrCapture.h"
#include "support/Vst3HostApplication.h"
#include "support/Vst3HostTest.h"
#include "support/Vst3ParameterChanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Vst = Steinberg::Vst;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

using Steinberg::FUnknownPtr;
using Steinberg::IPtr;
using Steinberg::tresult;

namespace
{
   #if defined (__linux__)
    /** Whether a thread of this process has one of the names (as Linux keeps them, 15 characters). */
    bool hasThreadNamed (const std::set<std::string>& names)
    {
        // The thread list is taken anew for each call, so a loop around this sees threads come and
        // go. The result holds only for the moment of the look.
        const auto threads = listThreads();
        // The match is exact, so a name longer than the fifteen characters that Linux keeps would
        // match no thread. "Tambrello link" has fourteen characters and "Connection Work" has
        // exactly fifteen, so both can be given in full.
        return std::any_of (threads.begin(), threads.end(), [&] (const auto& t) { return names.count (t.name) != 0; });
    }

    /** Waits, generously, until no thread of this process has one of the names. */
    bool waitForThreadsToEnd (const std::set<std::string>& names)
    {
        // The steady clock cannot be set back or forward, so a change of the system time neither
        // shortens nor lengthens the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        // The threads are looked at before the clock. If they are already gone the function
        // returns true without sleeping, and a thread that ends during the last sleep still counts
        // as ended.
        while (hasThreadNamed (names))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            // A short sleep between looks leaves the processor to the threads that are trying to
            // end. The total wait can pass the deadline by about one such pause.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        return true;
    }
   #endif

    //==============================================================================
    // The identity under which hosts register and restore the plug-in. Hosts store these values in
    // their projects: a change here means a different plug-in to them.

    /** A four-character code read as a big-endian number: its first character is the top byte. */
    constexpr Steinberg::uint32 fourCharCode (const char (&code)[5])
    {
        // The parameter is a reference to an array of five, so only a literal of four characters
        // and its terminator compiles. Each character goes through unsigned char first, because a
        // negative char would otherwise spread its sign bit over the bytes above it. "Tmbr" is
        // 0x54, 0x6D, 0x62, 0x72 and becomes 0x546D6272.
        return ((Steinberg::uint32) (unsigned char) code[0] << 24)
             | ((Steinberg::uint32) (unsigned char) code[1] << 16)
             | ((Steinberg::uint32) (unsigned char) code[2] << 8)
             |  (Steinberg::uint32) (unsigned char) code[3];
    }

    // Third word of both class IDs, 0x546D6272. The tests also compare the literal value, so an
    // error in fourCharCode cannot hide behind the constant made with it.
    constexpr auto manufacturerCode = fourCharCode ("Tmbr");
    // Fourth word of both class IDs, 0x58683071.
    constexpr auto pluginCode       = fourCharCode ("Xh0q");

    using ClassWords = std::array<Steinberg::uint32, 4>;
    using ClassBytes = std::array<std::uint8_t, 16>;

    // One class ID written three ways: as four words and as the sixteen bytes of either layout.
    // The three must be changed together, since the class ID tests decode both byte tables and
    // compare the result with the words.
    struct ClassIdentity
    {
        // Used twice: as the key that findClass looks the class up by, and as the text expected in
        // the factory's records.
        const char* category;
        // In the order in which the SDK's FUID::to4Int returns them, so the two can be compared
        // directly.
        ClassWords words;
        ClassBytes comBytes;        // as the interfaces lay the ID out where COM_COMPATIBLE is 1 (Windows)
        ClassBytes nonComBytes;     // as they lay it out everywhere else (Linux, macOS)
    };

    // The layouts differ only in the first eight bytes. The COM one reverses word one as a whole,
    // 0xABCDEF01 to 01 EF CD AB, and word two in 16-bit halves, 0x9182FAEB to 82 91 EB FA. The
    // last eight bytes read the same in both.
    const ClassIdentity componentClass { "Audio Module Class",
                                         { 0xABCDEF01, 0x9182FAEB, manufacturerCode, pluginCode },
                                         { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 0x54, 0x6D, 0x62, 0x72, 0x58, 0x68, 0x30, 0x71 },
                                         { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 0x54, 0x6D, 0x62, 0x72, 0x58, 0x68, 0x30, 0x71 } };

    // Shares three of its four words with the component. Only the second differs, 0x1234ABCD,
    // which the COM layout stores as 34 12 CD AB.
    const ClassIdentity controllerClass { "Component Controller Class",
                                          { 0xABCDEF01, 0x1234ABCD, manufacturerCode, pluginCode },
                                          { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 0x54, 0x6D, 0x62, 0x72, 0x58, 0x68, 0x30, 0x71 },
                                          { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 0x54, 0x6D, 0x62, 0x72, 0x58, 0x68, 0x30, 0x71 } };

    // The expected texts from here on must stay plain ASCII, because toU16 widens them character
    // by character for the comparison with the factory's UTF-16 fields.
    constexpr const char* vendor          = "Tambrello";
    constexpr const char* pluginName      = "TambrelloPlugin";
    // On Windows the module's version resource is held to this text and to the plug-in name as
    // well, so the factory and the file cannot drift apart.
    constexpr const char* pluginVersion   = "1.1.0";
    constexpr const char* subCategories   = "Fx|External";
    constexpr const char* sdkVersion      = "VST 3.7.2";     // the interfaces that the framework's wrapper carries

    // Hosts store automation under this number. It is not free to choose:
    // PassthroughIdIsTheThirtyOneBitHashOfItsStringId derives it again from the string
    // "passthrough".
    constexpr Vst::ParamID passthroughId  = 0x290CA194;
    // The characters "byps" read by fourCharCode's rule: 0x62, 0x79, 0x70, 0x73.
    constexpr Vst::ParamID bypassId       = 0x62797073;
    // The characters "prst" read the same way. The root unit names this list as its own, and the
    // list reports the same number.
    constexpr Vst::ProgramListID presetListId = 0x70727374;

    /** The bytes of a class ID in the layout that this platform's interfaces use. */
    const ClassBytes& platformBytes (const ClassIdentity& identity)
    {
        // COM_COMPATIBLE is the SDK's own compile-time switch, so the choice follows the headers
        // that these tests are built with. The result refers into the identity passed in, which
        // must outlive it.
        return COM_COMPATIBLE ? identity.comBytes : identity.nonComBytes;
    }

    /** Reads the four words back out of a class ID, in either layout. */
    ClassWords decodeClassId (const ClassBytes& bytes, bool comLayout)
    {
        // Each step moves the bytes read so far up by eight bits and puts the next one below them:
        // AB CD EF 01 gives 0xAB, 0xABCD, 0xABCDEF and at last 0xABCDEF01.
        const auto bigEndian = [&bytes] (size_t first, size_t count)
        {
            Steinberg::uint32 value = 0;

            for (size_t i = 0; i < count; ++i)
                value = (value << 8) | bytes[first + i];

            return value;
        };

        // The same accumulation from the last byte to the first, so 01 EF CD AB also ends as
        // 0xABCDEF01.
        const auto littleEndian = [&bytes] (size_t first, size_t count)
        {
            Steinberg::uint32 value = 0;

            // The counter runs from count down to 1 and the index is one less. An unsigned counter
            // tested for being at least zero would wrap round and never stop.
            for (size_t i = count; i > 0; --i)
                value = (value << 8) | bytes[first + i - 1];

            return value;
        };

        // Outside COM the sixteen bytes are simply the four words, most significant byte first.
        if (! comLayout)
            return { bigEndian (0, 4), bigEndian (4, 4), bigEndian (8, 4), bigEndian (12, 4) };

        // The COM order is that of a Windows GUID: one 32-bit number, two 16-bit numbers, then
        // eight bytes as they stand. The second word is therefore joined from two halves: 82 91 EB
        // FA gives 0x9182 and 0xFAEB, and together 0x9182FAEB.
        return { littleEndian (0, 4),
                 (littleEndian (4, 2) << 16) | littleEndian (6, 2),
                 bigEndian (8, 4),
                 bigEndian (12, 4) };
    }

    // A TUID parameter is really a pointer to char, so it has neither a size nor a comparison by
    // content. The copy gives the tests a value that they can compare and that Google Test can
    // print.
    ClassBytes toBytes (const Steinberg::TUID cid)
    {
        ClassBytes bytes {};
        // The length comes from the result, because sizeof on the parameter would give the size of
        // a pointer. The caller must pass a full sixteen bytes.
        std::memcpy (bytes.data(), cid, bytes.size());
        return bytes;
    }

    std::u16string toU16 (const std::string& ascii)
    {
        // Each char becomes one UTF-16 unit without any decoding, which is correct for ASCII only.
        // A UTF-8 sequence of several bytes would come out as several wrong characters.
        return { ascii.begin(), ascii.end() };
    }

    //==============================================================================
    /** A test signal with a different, never-silent waveform in every channel. */
    std::vector<std::vector<float>> makeSignal (int numChannels, int numSamples)
    {
        // The signal depends only on the two arguments, so equal calls give equal data. Zero
        // channels give an empty list.
        std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        // The channel number scales the frequency, so a swapped or duplicated channel is noticed.
        // Counting samples from 1 makes the channels differ from the first sample on: about 0.255
        // in channel 0 and 0.260 in channel 1. Values stay between -0.25 and 0.75, within full
        // scale.
        for (size_t channel = 0; channel < channels.size(); ++channel)
            for (size_t i = 0; i < channels[channel].size(); ++i)
                channels[channel][i] = 0.5f * std::sin (0.01f * (float) (i + 1) * (float) (channel + 1)) + 0.25f;

        return channels;
    }

    bool isSilent (const std::vector<float>& channel)
    {
        // The comparison is exact, because a muted output must be zeros and not merely quiet. A
        // NaN fails it. A channel without samples counts as silent.
        return std::all_of (channel.begin(), channel.end(), [] (float sample) { return sample == 0.0f; });
    }

    //==============================================================================
    /** The module loaded and entered around each test (see Vst3HostTest). */
    class ConformanceTest  : public Vst3HostTest {};

    //==============================================================================
   #if defined (_WIN32)
    TEST (ConformanceModuleFile, ExportsTheWindowsEntryPointsNotTheLinuxOnes)
    {
        // This is a plain TEST without the fixture, so the library is opened here and only its
        // export table is asked. No factory or instance takes part.
        Vst3Module module (libraryUnderTest());
        ASSERT_TRUE (module.isOpen()) << module.getOpenError();

        EXPECT_NE (module.findExport ("GetPluginFactory"), nullptr);
        EXPECT_NE (module.findExport ("InitDll"), nullptr);
        EXPECT_NE (module.findExport ("ExitDll"), nullptr);

        // A lookup of a name that must be missing proves something only once the module is known
        // to be open, which the assertion above ensures.
        EXPECT_EQ (module.findExport ("ModuleEntry"), nullptr);
        EXPECT_EQ (module.findExport ("ModuleExit"), nullptr);
    }

    TEST (ConformanceModuleFile, ExportsTheThreeEntryPointsByNameAndNothingElse)
    {
        // The export table is read from the file itself. Looking names up in a loaded module can
        // show that a name is there, but not that no others are.
        PeExports exports;
        std::string error;
        ASSERT_TRUE (readPeExports (libraryUnderTest(), exports, error)) << error;

        // A multiset keeps duplicates, so a name listed twice would fail as well. The parentheses
        // around the expected value keep the commas in its braces from being taken as separators
        // of macro arguments.
        EXPECT_EQ (std::multiset<std::string> (exports.names.begin(), exports.names.end()),
                   (std::multiset<std::string> { "ExitDll", "GetPluginFactory", "InitDll" }));

        // No function exported by ordinal only, either.
        EXPECT_EQ (exports.functionCount, 3u);
    }

    TEST (ConformanceModuleFile, ExportDirectoryNamesTheModuleByItsFileName)
    {
        PeExports exports;
        std::string error;
        ASSERT_TRUE (readPeExports (libraryUnderTest(), exports, error)) << error;

        // This name is written into the export directory when the library is linked, so it is a
        // check of the build and not of the path the tests were given.
        EXPECT_EQ (exports.moduleName, "TambrelloPlugin.vst3");
    }

    TEST (ConformanceModuleFile, VersionResourceHasTheFixedVersionsAndOneTableOfFourEntries)
    {
        WindowsVersionResource resource;
        std::string error;
        ASSERT_TRUE (readWindowsVersionResource (libraryUnderTest(), resource, error)) << error;

        // Each 32-bit half holds two 16-bit numbers, the upper one first: 0x00010001 is 1 and 1,
        // and the zero of the lower half adds 0 and 0.
        EXPECT_EQ (resource.fileVersionMS, 0x00010001u);        // 1.1
        EXPECT_EQ (resource.fileVersionLS, 0x00000000u);        // .0.0
        // The numeric product version is expected to be zero although the ProductVersion text
        // below says 1.1.0. The two are separate fields and are checked separately.
        EXPECT_EQ (resource.productVersionMS, 0u);
        EXPECT_EQ (resource.productVersionLS, 0u);
        EXPECT_EQ (resource.fileType, 2u);                      // VFT_DLL

        using Entries = std::map<std::string, std::string>;
        const Entries expected { { "FileDescription", pluginName },
                                 { "FileVersion",     pluginVersion },
                                 { "ProductName",     pluginName },
                                 { "ProductVersion",  pluginVersion } };

        // Comparing the whole map also fails on an additional language table or an entry that is
        // not expected, which lookups of single keys would miss.
        EXPECT_EQ (resource.stringTables, (std::map<std::string, Entries> { { "040904E4", expected } }));
    }

    TEST_F (ConformanceTest, InitDllAndExitDllChangeNothingAndReturnTrue)
    {
        using DllFunction = bool (*)();
        // The exports are called through plain function pointers, so the calls reach the module's
        // own functions directly and nothing in between can balance the count.
        const auto initDll = reinterpret_cast<DllFunction> (module->findExport ("InitDll"));
        const auto exitDll = reinterpret_cast<DllFunction> (module->findExport ("ExitDll"));
        ASSERT_NE (initDll, nullptr);
        ASSERT_NE (exitDll, nullptr);

        // Hosts pair them loosely: an extra exit or entry must neither fail nor touch the factory
        // or an instance that lives meanwhile.
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        // Two exits followed by one entry leave the calls unbalanced on purpose while the instance
        // above is alive.
        EXPECT_TRUE (exitDll());
        EXPECT_TRUE (exitDll());
        EXPECT_TRUE (initDll());
        // The factory the fixture already holds must still answer, and asking the module for one
        // must return that same object and not a new one.
        EXPECT_EQ (factory->countClasses(), 2);
        EXPECT_EQ (module->getFactory().get(), factory.get());

        ASSERT_TRUE (instance->startProcessing());
        const auto input = makeSignal (2, 256);
        // Passthrough is on and bypass off in a new instance, so a working one returns its input
        // sample for sample.
        EXPECT_EQ (instance->process (input, 2), input);
        instance->shutDown();
    }
   #else
    TEST (ConformanceModuleFile, ExportsTheLinuxEntryPointsNotTheWindowsOnes)
    {
        Vst3Module module (libraryUnderTest());
        ASSERT_TRUE (module.isOpen()) << module.getOpenError();

        // GetPluginFactory has the same name on both platforms. Only the entry and exit functions
        // differ, and a Linux host looks for exactly these two.
        EXPECT_NE (module.findExport ("GetPluginFactory"), nullptr);
        EXPECT_NE (module.findExport ("ModuleEntry"), nullptr);
        EXPECT_NE (module.findExport ("ModuleExit"), nullptr);

        // InitDll and ExitDll are the Windows module's entry points; the Linux module has none.
        EXPECT_EQ (module.findExport ("InitDll"), nullptr);
        EXPECT_EQ (module.findExport ("ExitDll"), nullptr);
    }

    TEST (ConformanceModuleFile, ItsOnlyCExportsAreTheThreeEntryPoints)
    {
        std::string error;
        const auto exports = readElfExports (libraryUnderTest(), error);
        // An empty list is treated as a failure to read the file. Without this check an unreadable
        // file would pass any test that only looks for unwanted names.
        ASSERT_FALSE (exports.empty()) << error;

        std::set<std::string> cNames;

        // Mangled C++ names begin with "_Z". Searching backwards from position 0 can match only at
        // the very start, so this is a test for the prefix. What remains are the names with C
        // linkage.
        for (const auto& name : exports)
            if (name.rfind ("_Z", 0) != 0)
                cNames.insert (name);

        EXPECT_EQ (cNames, (std::set<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
    }

    TEST (ConformanceModuleFile, ExportsNoCodeOfItsOwnOrOfTheFramework)
    {
        std::string error;
        const auto exports = readElfExports (libraryUnderTest(), error);
        ASSERT_FALSE (exports.empty()) << error;

        // The C++ standard library marks its namespace visible, so its template instances stay
        // exported from any module that uses them; everything else must be hidden, so that two
        // plug-ins in one host cannot bind to each other's code.
        const std::regex standardLibrary ("^_Z(T[ISV]|GV|TH|TW)?Z?N?K?(St|S[absiod]|9__gnu_cxx)");
        // Gathers the offending names, so that a failure can report how many there are and show
        // one.
        std::vector<std::string> foreign;

        // The pattern allows special names, such as type information and virtual tables, when they
        // belong to the standard library. "_ZNSt6vector..." matches and is passed over, while
        // "_ZN4juce..." does not match and is gathered. Names without the "_Z" prefix are the
        // business of the test before this one.
        for (const auto& name : exports)
            if (name.rfind ("_Z", 0) == 0 && ! std::regex_search (name, standardLibrary))
                foreign.push_back (name);

        // Google Test evaluates the streamed message only when the expectation fails, so front()
        // is called only on a list that has an element.
        EXPECT_TRUE (foreign.empty()) << foreign.size() << " exported C++ symbols outside the standard library, e.g. "
                                      << foreign.front();
    }
   #endif

    //==============================================================================
    TEST_F (ConformanceTest, ModuleEntryAndExitNestAndReturnTrue)
    {
        // A host that scans while a session runs enters the module a second time.
        EXPECT_TRUE (module->enter());
        // Takes back the additional entry, so the one made by the fixture is still in force when
        // the test ends.
        EXPECT_TRUE (module->exit());
    }

    TEST_F (ConformanceTest, GetPluginFactorySharesOneFactoryWhileItIsHeld)
    {
        auto second = module->getFactory();
        // Comparing addresses is what shows the sharing: a second factory with equal records would
        // fail here.
        EXPECT_EQ (second.get(), factory.get());

        // Both references have to go, the local one and the fixture's. With either left the
        // factory would stay alive, and the next call would only hand it out again.
        second = nullptr;
        factory = nullptr;

        // Released by everyone: the next call builds it again, with the same records.
        factory = module->getFactory();
        // The address is not compared with the old one, since a new object may well be placed
        // where the released one was. Storing the result in the fixture's member also leaves it
        // valid for the teardown.
        ASSERT_NE (factory.get(), nullptr);
        EXPECT_EQ (factory->countClasses(), 2);
    }

    TEST_F (ConformanceTest, FactoryOffersItsNewerInterfacesAndTakesAHostContext)
    {
        // FUnknownPtr asks the object for the interface and is null if it is refused, so the
        // pointer itself is the answer to whether the interface is supported.
        EXPECT_NE (FUnknownPtr<Steinberg::IPluginFactory2> (factory).get(), nullptr);

        FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory);
        ASSERT_NE (factory3.get(), nullptr);

        // A new SDK object starts with one reference. owned() takes that one over without adding
        // another, so the host object is freed when its last user lets go.
        auto host = Steinberg::owned (new Vst3HostApplication());
        EXPECT_EQ (factory3->setHostContext (host.get()), Steinberg::kResultTrue);
    }

    TEST_F (ConformanceTest, FactoryInfoNamesTheVendorOnly)
    {
        Steinberg::PFactoryInfo info {};
        ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);

        EXPECT_EQ (Vst3Strings::fromChars (info.vendor), vendor);
        EXPECT_EQ (Vst3Strings::fromChars (info.url), "");
        EXPECT_EQ (Vst3Strings::fromChars (info.email), "");
        // The number pins what a host finds in the binary record and the constant pins its
        // meaning. The two lines could only disagree if the SDK's headers changed.
        EXPECT_EQ (info.flags, 16);
        EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
    }

    TEST_F (ConformanceTest, FactoryListsTheComponentThenTheController)
    {
        // The loop below indexes two records, so a different count has to end the test here.
        ASSERT_EQ (factory->countClasses(), 2);

        FUnknownPtr<Steinberg::IPluginFactory2> factory2 (factory);
        FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory);
        ASSERT_NE (factory2.get(), nullptr);
        ASSERT_NE (factory3.get(), nullptr);

        // The position is part of the check: index 0 must be the component and index 1 the
        // controller.
        const ClassIdentity* expectedClasses[] = { &componentClass, &controllerClass };

        for (Steinberg::int32 index = 0; index < 2; ++index)
        {
            const auto& expected = *expectedClasses[index];
            SCOPED_TRACE (expected.category);

            // The same class is read in the three generations of record that the factory offers.
            // Hosts pick one according to their age, so all three must tell the same story.
            Steinberg::PClassInfo plain {};
            Steinberg::PClassInfo2 extended {};
            Steinberg::PClassInfoW unicode {};

            // The calls are asserted, because the fields below would otherwise be compared in
            // records that were never filled.
            ASSERT_EQ (factory->getClassInfo (index, &plain), Steinberg::kResultOk);
            ASSERT_EQ (factory2->getClassInfo2 (index, &extended), Steinberg::kResultOk);
            ASSERT_EQ (factory3->getClassInfoUnicode (index, &unicode), Steinberg::kResultOk);

            // The ID is compared as raw bytes, in the layout of this platform, since that is the
            // form in which a host stores and matches it.
            for (const auto& cid : { toBytes (plain.cid), toBytes (extended.cid), toBytes (unicode.cid) })
                EXPECT_EQ (cid, platformBytes (expected));

            for (const auto cardinality : { plain.cardinality, extended.cardinality, unicode.cardinality })
                EXPECT_EQ (cardinality, 0x7FFFFFFF);

            EXPECT_EQ (Vst3Strings::fromChars (plain.category), expected.category);
            EXPECT_EQ (Vst3Strings::fromChars (extended.category), expected.category);
            // Even in the Unicode record the category and the sub-categories are plain char. Only
            // name, vendor, version and SDK version are wide, hence the two different readers.
            EXPECT_EQ (Vst3Strings::fromChars (unicode.category), expected.category);

            EXPECT_EQ (Vst3Strings::fromChars (plain.name), pluginName);
            EXPECT_EQ (Vst3Strings::fromChars (extended.name), pluginName);
            EXPECT_EQ (Vst3Strings::fromTChars (unicode.name), toU16 (pluginName));

            // The oldest record ends before class flags, sub-categories, vendor and versions, so
            // from here on only the two newer ones are compared.
            EXPECT_EQ (extended.classFlags, 0u);
            EXPECT_EQ (unicode.classFlags, 0u);

            EXPECT_EQ (Vst3Strings::fromChars (extended.subCategories), subCategories);
            EXPECT_EQ (Vst3Strings::fromChars (unicode.subCategories), subCategories);

            EXPECT_EQ (Vst3Strings::fromChars (extended.vendor), vendor);
            EXPECT_EQ (Vst3Strings::fromTChars (unicode.vendor), toU16 (vendor));

            EXPECT_EQ (Vst3Strings::fromChars (extended.version), pluginVersion);
            EXPECT_EQ (Vst3Strings::fromTChars (unicode.version), toU16 (pluginVersion));

            EXPECT_EQ (Vst3Strings::fromChars (extended.sdkVersion), sdkVersion);
            EXPECT_EQ (Vst3Strings::fromTChars (unicode.sdkVersion), toU16 (sdkVersion));
        }
    }

    //==============================================================================
    using ConformanceClassIds = ConformanceTest;

    TEST_F (ConformanceClassIds, CodesAreReadBigEndian)
    {
        // The two codes as the built module's class IDs carry them, read by the SDK: the first
        // character of each code is the top byte of its word ('T' = 0x54, 'X' = 0x58).
        for (const auto* identity : { &componentClass, &controllerClass })
        {
            SCOPED_TRACE (identity->category);
            ClassWords words {};
            // to4Int undoes the layout of the platform, so the same expectations hold on Windows
            // and elsewhere.
            Steinberg::FUID::fromTUID (findClass (identity->category).cid).to4Int (words[0], words[1], words[2], words[3]);

            // Literals come first, because manufacturerCode and pluginCode are themselves made by
            // fourCharCode. Comparing only with those could not show that the function reads the
            // characters in the right order.
            EXPECT_EQ (words[2], 0x546D6272u);
            EXPECT_EQ (words[3], 0x58683071u);
            EXPECT_EQ (words[2], manufacturerCode);
            EXPECT_EQ (words[3], pluginCode);
        }
    }

    TEST_F (ConformanceClassIds, PublishedComBytesAndPlatformBytesCarryTheSameWords)
    {
        // Both published layouts, the Windows one included, decode to the words this platform's
        // module reports, so a host on either platform finds the same plug-in.
        for (const auto* identity : { &componentClass, &controllerClass })
        {
            SCOPED_TRACE (identity->category);
            ClassWords reported {};
            // The reported words come from the SDK's reading and the published ones from
            // decodeClassId, so the two decoders check each other.
            Steinberg::FUID::fromTUID (findClass (identity->category).cid).to4Int (reported[0], reported[1], reported[2], reported[3]);

            EXPECT_EQ (reported, identity->words);
            // Both tables are decoded on every platform. A Linux run therefore also notices a
            // mistake in the Windows bytes, which no module on that platform would ever report.
            EXPECT_EQ (decodeClassId (identity->comBytes, true), reported);
            EXPECT_EQ (decodeClassId (identity->nonComBytes, false), reported);
        }
    }

    TEST_F (ConformanceTest, ClassIdsAreTheFrameworksFixedWordsAndTheTwoCodes)
    {
        // Linux and macOS interfaces lay a TUID out word by word, most significant byte first;
        // only Windows uses the COM order.
       #if defined (__linux__)
        EXPECT_EQ (COM_COMPATIBLE, 0);
       #elif defined (_WIN32)
        EXPECT_EQ (COM_COMPATIBLE, 1);
       #endif

        for (const auto* identity : { &componentClass, &controllerClass })
        {
            SCOPED_TRACE (identity->category);
            const auto info = findClass (identity->category);
            const auto bytes = toBytes (info.cid);

            EXPECT_EQ (bytes, platformBytes (*identity));
            // The layout is passed in from the SDK's switch, so a byte table chosen for the wrong
            // platform would decode to different words.
            EXPECT_EQ (decodeClassId (bytes, COM_COMPATIBLE != 0), identity->words);

            // The SDK's own reading of the ID agrees.
            ClassWords words {};
            Steinberg::FUID::fromTUID (info.cid).to4Int (words[0], words[1], words[2], words[3]);
            EXPECT_EQ (words, identity->words);

            // Words 3 and 4 are the manufacturer code and the plug-in code, first character first.
            EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes.data() + 8), 4), "Tmbr");
            // The offsets 8 and 12 are right in both layouts, because only the first eight bytes
            // are reordered for COM. No branch on the platform is needed to read the characters.
            EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes.data() + 12), 4), "Xh0q");
        }
    }

    //==============================================================================
    TEST_F (ConformanceTest, ComponentNamesTheControllerAndTheTwoConnect)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        const auto controllerInfo = findClass (controllerClass.category);
        // Both IDs are in the platform's layout, so their bytes can be compared without decoding.
        // If they differed, a host would look for a controller that the factory does not have.
        EXPECT_EQ (toBytes (instance->getControllerCid()), toBytes (controllerInfo.cid));

        // The component state handed over at creation made the controller ask the host to reread
        // its parameter values.
        const auto flags = instance->getHandler().getRestartFlags();
        // A restart request is a set of bits and there may have been several requests, so it is
        // enough that one of them carries this bit. The other bits and the number of requests are
        // left open.
        EXPECT_TRUE (std::any_of (flags.begin(), flags.end(), [] (auto f) { return (f & Vst::kParamValuesChanged) != 0; }));
    }

    TEST_F (ConformanceTest, ControllerHasNoParametersUntilConnected)
    {
        const auto info = findClass (controllerClass.category);

        void* object = nullptr;
        // The controller is made straight from the factory, because createInstance would also
        // connect it to a component, and this test needs the state before that.
        ASSERT_EQ (factory->createInstance (info.cid, Vst::IEditController::iid, &object), Steinberg::kResultOk);
        // The factory hands out a pointer that already counts as one reference, which owned()
        // takes over. The cast is valid because exactly this interface was asked for.
        auto controller = Steinberg::owned (static_cast<Vst::IEditController*> (object));

        auto host = Steinberg::owned (new Vst3HostApplication());
        ASSERT_EQ (controller->initialize (host.get()), Steinberg::kResultOk);

        // The controller has nothing to list by itself. A host that counts the parameters before
        // connecting the two halves must therefore count them again afterwards.
        EXPECT_EQ (controller->getParameterCount(), 0);
        // Every initialize needs its terminate before the last release. It also has to come while
        // the host object is alive, and the host, declared last, is the first to be released.
        EXPECT_EQ (controller->terminate(), Steinberg::kResultOk);
    }

    TEST_F (ConformanceTest, ComponentRefusesAnUnknownClass)
    {
        Steinberg::TUID unknown {};
        std::memcpy (unknown, platformBytes (componentClass).data(), sizeof (unknown));
        // XOR with a value other than zero is certain to change the byte. It also rules out the
        // controller, whose ID begins with the same byte as the component's.
        unknown[0] ^= 0x55;

        // The pointer starts as something other than null, so the check below can pass only if the
        // factory itself cleared it. A host that ignores the result then finds null and not a
        // stray address.
        void* object = reinterpret_cast<void*> (1);
        EXPECT_NE (factory->createInstance (unknown, Vst::IComponent::iid, &object), Steinberg::kResultOk);
        EXPECT_EQ (object, nullptr);
    }

    //==============================================================================
    TEST_F (ConformanceTest, BusesAreOneStereoMainInputAndOutputAndNoEventBuses)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& component = instance->getComponent();

        // What differs between the two directions. Everything else in the loop must be the same
        // for both.
        struct ExpectedBus
        {
            Vst::BusDirection direction;
            const char16_t* name;
        };

        for (const auto& expected : { ExpectedBus { Vst::kInput, u"Input" }, ExpectedBus { Vst::kOutput, u"Output" } })
        {
            SCOPED_TRACE (expected.direction == Vst::kInput ? "input" : "output");

            EXPECT_EQ (component.getBusCount (Vst::kAudio, expected.direction), 1);
            // Without event buses a host does not offer the plug-in MIDI input or output.
            EXPECT_EQ (component.getBusCount (Vst::kEvent, expected.direction), 0);

            Vst::BusInfo info {};
            ASSERT_EQ (component.getBusInfo (Vst::kAudio, expected.direction, 0, info), Steinberg::kResultTrue);
            EXPECT_EQ (info.mediaType, Vst::kAudio);
            EXPECT_EQ (info.direction, expected.direction);
            EXPECT_EQ (info.channelCount, 2);
            EXPECT_EQ (Vst3Strings::fromTChars (info.name), expected.name);
            EXPECT_EQ (info.busType, Vst::kMain);
            // Equality, not a test of one bit: any other flag on the bus would fail as well.
            EXPECT_EQ (info.flags, (Steinberg::uint32) Vst::BusInfo::kDefaultActive);

            // The type is unsigned, so -1 sets every speaker bit. That is no arrangement used in
            // these tests, so a call that reports success without writing cannot pass.
            Vst::SpeakerArrangement arrangement = -1;
            EXPECT_EQ (instance->getProcessor().getBusArrangement (expected.direction, 0, arrangement), Steinberg::kResultTrue);
            EXPECT_EQ (arrangement, SpeakerArr::kStereo);

            Vst::BusInfo none {};
            // Index 1 is the first beyond the only bus, and for events even index 0 is beyond the
            // end. Hosts probe like this, so each must be refused and not answered with leftover
            // data.
            EXPECT_EQ (component.getBusInfo (Vst::kAudio, expected.direction, 1, none), Steinberg::kResultFalse);
            EXPECT_EQ (component.getBusInfo (Vst::kEvent, expected.direction, 0, none), Steinberg::kResultFalse);
            EXPECT_EQ (component.activateBus (Vst::kEvent, expected.direction, 0, true), Steinberg::kResultFalse);
        }
    }

    //==============================================================================
    struct ArrangementCase
    {
        const char* label;
        // What the host asks for. In a refused case this is not what the plug-in ends up with.
        Vst::SpeakerArrangement input, output;
        // Decides which half of the test applies: the exact layout asked for, or any supported
        // output.
        bool accepted;
    };

    // Mono or stereo output with any input; every other output refused.
    const ArrangementCase arrangementCases[] = {
        { "mono in, mono out",           SpeakerArr::kMono,     SpeakerArr::kMono,     true },
        { "stereo in, mono out",         SpeakerArr::kStereo,   SpeakerArr::kMono,     true },
        { "mono in, stereo out",         SpeakerArr::kMono,     SpeakerArr::kStereo,   true },
        { "stereo in, stereo out",       SpeakerArr::kStereo,   SpeakerArr::kStereo,   true },
        { "quad in, stereo out",         SpeakerArr::k40Music,  SpeakerArr::kStereo,   true },
        { "5.1 in, stereo out",          SpeakerArr::k51,       SpeakerArr::kStereo,   true },
        { "7.1 in, mono out",            SpeakerArr::k71Cine,   SpeakerArr::kMono,     true },
        { "stereo in, 5.1 out",          SpeakerArr::kStereo,   SpeakerArr::k51,       false },
        { "stereo in, quad out",         SpeakerArr::kStereo,   SpeakerArr::k40Music,  false },
        { "mono in, 7.1 out",            SpeakerArr::kMono,     SpeakerArr::k71Cine,   false },
        { "5.1 in, 5.1 out",             SpeakerArr::k51,       SpeakerArr::k51,       false },
        { "stereo in, no output",        SpeakerArr::kStereo,   SpeakerArr::kEmpty,    false },
    };

    TEST_F (ConformanceTest, BusArrangementsAcceptMonoOrStereoOutputWithAnyInput)
    {
        for (const auto& testCase : arrangementCases)
        {
            SCOPED_TRACE (testCase.label);

            // Each case gets its own instance, so a layout settled in one case cannot influence
            // the next.
            auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            auto& processor = instance->getProcessor();

            // The interface takes pointers to arrangements that are not const, so the values of
            // the constant table are copied first.
            auto inputs = testCase.input;
            auto outputs = testCase.output;
            const auto result = processor.setBusArrangements (&inputs, 1, &outputs, 1);

            Vst::SpeakerArrangement input = -1, output = -1;
            // The buses are asked in both cases, since the result code alone does not tell which
            // layout is in force.
            ASSERT_EQ (processor.getBusArrangement (Vst::kInput, 0, input), Steinberg::kResultTrue);
            ASSERT_EQ (processor.getBusArrangement (Vst::kOutput, 0, output), Steinberg::kResultTrue);

            if (testCase.accepted)
            {
                EXPECT_EQ (result, Steinberg::kResultTrue);
                EXPECT_EQ (input, testCase.input);
                EXPECT_EQ (output, testCase.output);
            }
            else
            {
                // After a refusal the host asks what the plug-in settled on, and uses that.
                EXPECT_EQ (result, Steinberg::kResultFalse);
                // The number of output channels after a refusal is left to the plug-in, as long as
                // it is one it supports. The streamed value tells which arrangement it chose if
                // that fails.
                EXPECT_TRUE (output == SpeakerArr::kMono || output == SpeakerArr::kStereo) << "settled on output " << output;
            }

            // Whatever was settled on works: the main channel passes with passthrough on.
            ASSERT_TRUE (instance->startProcessing());
            // Buffers are sized by what was settled on and not by what was asked for. For "stereo
            // in, 5.1 out" the output has one or two channels, and six buffers would not match the
            // bus.
            const auto signal = makeSignal (Vst::SpeakerArr::getChannelCount (input), 256);
            const auto processed = instance->process (signal, Vst::SpeakerArr::getChannelCount (output));

            EXPECT_EQ (instance->getLastProcessResult(), Steinberg::kResultTrue);
            // Has to hold before front() may be used on the list.
            ASSERT_FALSE (processed.empty());
            // Only the first channel is compared, because it exists in every layout. Where the
            // further channels go is checked by OutputFollowsLayoutPassthroughAndBypass.
            EXPECT_EQ (processed.front(), signal.front());
        }
    }

    TEST_F (ConformanceTest, ARefusedOutputLeavesASupportedLayoutAfterAMonoOne)
    {
        // Refused when the output was mono, too, the plug-in settles on an output it supports.
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        Vst::SpeakerArrangement inputs = SpeakerArr::kStereo, outputs = SpeakerArr::kMono;
        // The mono layout must really have been taken, or the refusal below would start from the
        // default stereo and repeat a case of the table above.
        ASSERT_EQ (processor.setBusArrangements (&inputs, 1, &outputs, 1), Steinberg::kResultTrue);

        // The input changes too, from stereo to mono, so the refused request differs from the
        // current layout on both sides.
        inputs = SpeakerArr::kMono;
        outputs = SpeakerArr::k51;
        EXPECT_EQ (processor.setBusArrangements (&inputs, 1, &outputs, 1), Steinberg::kResultFalse);

        Vst::SpeakerArrangement output = -1;
        ASSERT_EQ (processor.getBusArrangement (Vst::kOutput, 0, output), Steinberg::kResultTrue);
        EXPECT_TRUE (output == SpeakerArr::kMono || output == SpeakerArr::kStereo) << "settled on output " << output;
    }

    TEST_F (ConformanceTest, AnEmptyInputArrangementKeepsTheInputAsItWas)
    {
        // Hosts switch an input off with activateBus; an empty arrangement alone does not disable it.
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        Vst::SpeakerArrangement inputs = SpeakerArr::kEmpty, outputs = SpeakerArr::kStereo;
        // The request counts as accepted, which is why the input has to be read back: the result
        // does not tell the host that its empty arrangement was not applied.
        EXPECT_EQ (processor.setBusArrangements (&inputs, 1, &outputs, 1), Steinberg::kResultTrue);

        Vst::SpeakerArrangement input = -1;
        ASSERT_EQ (processor.getBusArrangement (Vst::kInput, 0, input), Steinberg::kResultTrue);
        // Stereo is the layout the instance started with, so the input is unchanged.
        EXPECT_EQ (input, SpeakerArr::kStereo);
    }

    TEST_F (ConformanceTest, ArrangementsForMoreBusesThanThereAreChangeNothing)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        Vst::SpeakerArrangement inputs[] = { SpeakerArr::kMono, SpeakerArr::kMono };
        Vst::SpeakerArrangement outputs[] = { SpeakerArr::kMono };
        // The result is deliberately left unchecked. What matters is the layout afterwards.
        processor.setBusArrangements (inputs, 2, outputs, 1);

        Vst::SpeakerArrangement input = -1, output = -1;
        ASSERT_EQ (processor.getBusArrangement (Vst::kInput, 0, input), Steinberg::kResultTrue);
        ASSERT_EQ (processor.getBusArrangement (Vst::kOutput, 0, output), Steinberg::kResultTrue);
        // Mono was asked for on every bus. Finding stereo on both sides shows that the request was
        // not applied in part, for instance to the first input only.
        EXPECT_EQ (input, SpeakerArr::kStereo);
        EXPECT_EQ (output, SpeakerArr::kStereo);
    }

    //==============================================================================
    TEST_F (ConformanceTest, ProcessesThirtyTwoBitOnlyWithoutLatencyOrTail)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& processor = instance->getProcessor();

        EXPECT_EQ (processor.canProcessSampleSize (Vst::kSample32), Steinberg::kResultTrue);
        EXPECT_EQ (processor.canProcessSampleSize (Vst::kSample64), Steinberg::kResultFalse);

        // The fields are, in order, process mode, sample size, largest block and sample rate. Only
        // the sample size is unusual, so the refusal can be put down to it.
        Vst::ProcessSetup doubleSetup { Vst::kRealtime, Vst::kSample64, 512, 48000.0 };
        EXPECT_EQ (processor.setupProcessing (doubleSetup), Steinberg::kResultFalse);

        EXPECT_EQ (processor.getLatencySamples(), 0u);
        EXPECT_EQ (processor.getTailSamples(), (Steinberg::uint32) Vst::kNoTail);

        // Latency and tail are read again once processing has started, since a plug-in may settle
        // them only on activation and hosts ask then.
        ASSERT_TRUE (instance->startProcessing());
        EXPECT_EQ (processor.getLatencySamples(), 0u);
        EXPECT_EQ (processor.getTailSamples(), (Steinberg::uint32) Vst::kNoTail);
    }

    //==============================================================================
    using ConformanceParameterIds = ConformanceTest;

    TEST_F (ConformanceParameterIds, PassthroughIdIsTheThirtyOneBitHashOfItsStringId)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        // The framework's rule: hash = hash * 31 + code point over the string ID ("passthrough" in
        // the processor), with 32-bit wrap-around, then the top bit cleared.
        Steinberg::uint32 hash = 0;

        // Starting from zero, 'p' (112) gives 112 and 'a' (97) gives 112 * 31 + 97 = 3569, and so
        // on. The type has to be unsigned, where overflow is defined to wrap at 32 bits.
        for (const char c : std::string ("passthrough"))
            hash = hash * 31u + (Steinberg::uint32) (unsigned char) c;

        // Keyed by title, so this test does not depend on the order of the parameters. A title
        // that is not found reads as 0, which equals none of the expected IDs.
        std::map<std::u16string, Vst::ParamID> reported;
        auto& controller = instance->getController();

        for (Steinberg::int32 index = 0; index < controller.getParameterCount(); ++index)
        {
            Vst::ParameterInfo info {};
            ASSERT_EQ (controller.getParameterInfo (index, info), Steinberg::kResultTrue);
            reported[Vst3Strings::fromTChars (info.title)] = info.id;
        }

        // The mask clears the top bit, which keeps the ID in the range that VST3 leaves to
        // plug-ins. The next line ties the computed value to the constant that the other tests
        // use.
        EXPECT_EQ (reported[u"Passthrough"], hash & 0x7FFFFFFFu);
        EXPECT_EQ (reported[u"Passthrough"], passthroughId);
        EXPECT_EQ (reported[u"Bypass"], fourCharCode ("byps"));

        FUnknownPtr<Vst::IUnitInfo> units (&controller);
        ASSERT_NE (units.get(), nullptr);
        Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
        // List IDs are signed in the SDK and the code is unsigned, hence the cast. The value is
        // below 0x80000000 and does not change by it.
        EXPECT_EQ (list.id, (Vst::ProgramListID) fourCharCode ("prst"));
    }

    TEST_F (ConformanceTest, ControllerListsPassthroughThenBypass)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        auto& controller = instance->getController();

        // The properties in which the two switches differ. The rest is expected to be equal and is
        // written out in the loop.
        struct ExpectedParameter
        {
            Vst::ParamID id;
            const char16_t* title;
            double defaultValue;
            Steinberg::int32 flags;
        };

        const ExpectedParameter expected[] = {
            { passthroughId, u"Passthrough", 1.0, Vst::ParameterInfo::kCanAutomate },
            { bypassId,      u"Bypass",      0.0, Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass },
        };

        // Ends the test before the loop asks for an index that does not exist.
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
            EXPECT_EQ (info.stepCount, 1);             // a switch: two states
            EXPECT_EQ (info.defaultNormalizedValue, parameter.defaultValue);
            EXPECT_EQ (info.unitId, Vst::kRootUnitId);
            EXPECT_EQ (info.flags, parameter.flags);

            // Nothing has set the parameter yet, so its current value has to be the default that
            // it announces.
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
            return;     // a controller without the interface maps nothing either

        for (Steinberg::int16 channel = 0; channel < 16; ++channel)
        {
            // The SDK's count goes beyond the 128 MIDI controllers, because aftertouch and pitch
            // bend are numbered after them. They are asked about as well.
            for (Vst::CtrlNumber number = 0; number < Vst::kCountCtrlNumber; ++number)
            {
                Vst::ParamID id = Vst::kNoParamId;
                // An assertion and not an expectation: one mapped controller is enough to fail,
                // and the remaining combinations would only repeat the message.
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
            // Borrowed from the instance, which outlives the loop.
            Steinberg::FUnknown* object;
        };

        for (const auto& source : { Source { "controller", &instance->getController() }, Source { "component", &instance->getComponent() } })
        {
            SCOPED_TRACE (source.label);

            FUnknownPtr<Vst::IUnitInfo> units (source.object);
            ASSERT_NE (units.get(), nullptr);

            // The calls below ask for index 0, so there has to be exactly one unit. The list count
            // further down is asserted for the same reason.
            ASSERT_EQ (units->getUnitCount(), 1);

            Vst::UnitInfo unit {};
            ASSERT_EQ (units->getUnitInfo (0, unit), Steinberg::kResultTrue);
            EXPECT_EQ (unit.id, Vst::kRootUnitId);
            EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
            EXPECT_EQ (Vst3Strings::fromTChars (unit.name), u"Root Unit");
            // This number is the link from the unit to its list. A host follows it to find the
            // programs, so the list below must report the same one.
            EXPECT_EQ (unit.programListId, (Vst::ProgramListID) presetListId);

            ASSERT_EQ (units->getProgramListCount(), 1);

            Vst::ProgramListInfo list {};
            ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
            EXPECT_EQ (list.id, (Vst::ProgramListID) presetListId);
            EXPECT_EQ (Vst3Strings::fromTChars (list.name), u"Factory Presets");
            EXPECT_EQ (list.programCount, 1);

            Vst::String128 programName {};
            ASSERT_EQ (units->getProgramName (presetListId, 0, programName), Steinberg::kResultTrue);
            EXPECT_EQ (Vst3Strings::fromTChars (programName), u"Basic");
        }
    }

    //==============================================================================
    /** How a host delivers a switch to the plug-in. */
    enum class Delivery
    {
        processCall,        // parameter changes inside process, as automation and host edits arrive
        controllerEdit      // the controller's setParamNormalized while the transport is stopped
    };

    void setSwitches (Vst3PluginInstance& instance, Delivery delivery, bool passthroughOn, bool bypassOn)
    {
        // Here both switches travel in a single process call, so neither takes effect without the
        // other. The callers start processing first, because this path needs a component that is
        // running.
        if (delivery == Delivery::processCall)
        {
            auto changes = Steinberg::owned (new Vst3ParameterChanges());
            changes->set (passthroughId, passthroughOn ? 1.0 : 0.0);
            changes->set (bypassId, bypassOn ? 1.0 : 0.0);
            EXPECT_EQ (instance.flushParameters (*changes), Steinberg::kResultTrue);
            return;
        }

        // Two separate edits, passthrough first. Both results are checked, so a parameter ID that
        // the controller does not know shows up here and not as a puzzling value later.
        EXPECT_EQ (instance.getController().setParamNormalized (passthroughId, passthroughOn ? 1.0 : 0.0), Steinberg::kResultTrue);
        EXPECT_EQ (instance.getController().setParamNormalized (bypassId, bypassOn ? 1.0 : 0.0), Steinberg::kResultTrue);
    }

    TEST_F (ConformanceTest, SavedStateStartsWithThePassthroughByte)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing());

        const std::string trailer = "JUCEPrivateData";

        // The switch goes on, off and on again. The first value is also the default, so only the
        // second shows that the byte follows the switch, and the third that it comes back.
        for (const auto on : { true, false, true })
        {
            SCOPED_TRACE (on ? "on" : "off");
            setSwitches (*instance, Delivery::processCall, on, false);

            const auto state = instance->saveState();
            // The trailer has fifteen characters, so the state must have more than sixteen bytes.
            // That also makes front() valid below and keeps the step back from the end inside the
            // state.
            ASSERT_GT (state.size(), 1u + trailer.size());

            // The processor's byte comes first; the framework's container follows it.
            EXPECT_EQ (state.front(), on ? 1 : 0);
            // The trailer is the last thing in the state. It is how the framework finds its own
            // part again and tells it from bytes that belong to the processor.
            EXPECT_EQ (std::string (state.end() - (std::ptrdiff_t) trailer.size(), state.end()), trailer);
        }
    }

    struct RoundTripCase
    {
        const char* label;
        // Decides how the switches are set before saving, and with it whether the first instance
        // has to be processing.
        Delivery delivery;
        bool passthroughOn, bypassOn;
        // Applies to the restoring side only: it selects the kind of stream from which the saved
        // bytes are read back.
        bool sizeableStream;
    };

    // The combinations of the two switches appear with both ways of delivery between them, and the
    // last row repeats the first with the other kind of stream.
    const RoundTripCase roundTripCases[] = {
        { "passthrough off, bypass on, via process",        Delivery::processCall,    false, true,  true },
        { "passthrough off, bypass on, via controller",     Delivery::controllerEdit, false, true,  true },
        { "passthrough on, bypass off, via process",        Delivery::processCall,    true,  false, true },
        { "passthrough off, bypass off, via process",       Delivery::processCall,    false, false, true },
        { "passthrough on, bypass on, via controller",      Delivery::controllerEdit, true,  true,  true },
        { "passthrough off, bypass on, unsized stream",     Delivery::processCall,    false, true,  false },
    };

    TEST_F (ConformanceTest, BothSwitchesSurviveSaveAndRestore)
    {
        for (const auto& testCase : roundTripCases)
        {
            SCOPED_TRACE (testCase.label);

            // Declared outside the block below, so the bytes are all that is left of the first
            // instance when the second is created. Nothing can reach the second except through the
            // state.
            std::vector<char> saved;

            {
                auto original = createInstance();
                ASSERT_TRUE (original->isReady()) << original->getFailure();

                // Only the process path needs a running component. The controller path is tried on
                // a stopped one, as a user's edit would arrive.
                if (testCase.delivery == Delivery::processCall)
                {
                    ASSERT_TRUE (original->startProcessing());
                }

                setSwitches (*original, testCase.delivery, testCase.passthroughOn, testCase.bypassOn);
                saved = original->saveState();
            }

            // The restoring instance starts from the opposite values, so both must change.
            auto restored = createInstance();
            ASSERT_TRUE (restored->isReady()) << restored->getFailure();
            // Without this, "passthrough on, bypass off" would match the defaults of a new
            // instance and pass even if the restore did nothing.
            setSwitches (*restored, Delivery::controllerEdit, ! testCase.passthroughOn, ! testCase.bypassOn);

            EXPECT_EQ (restored->restoreState (saved, testCase.sizeableStream), Steinberg::kResultTrue);

            auto& controller = restored->getController();
            // Exact comparison is fine here, since a switch has only the values 0.0 and 1.0.
            EXPECT_EQ (controller.getParamNormalized (passthroughId), testCase.passthroughOn ? 1.0 : 0.0);
            EXPECT_EQ (controller.getParamNormalized (bypassId), testCase.bypassOn ? 1.0 : 0.0);

            // And the audio follows the restored switches.
            ASSERT_TRUE (restored->startProcessing());
            const auto input = makeSignal (2, 256);
            const auto output = restored->process (input, 2);
            ASSERT_EQ (restored->getLastProcessResult(), Steinberg::kResultTrue);

            // Either switch alone lets the signal through. Passthrough off with bypass on gives
            // the input, and only both off gives silence.
            if (testCase.bypassOn || testCase.passthroughOn)
                EXPECT_EQ (output, input);
            else
                EXPECT_TRUE (isSilent (output[0]) && isSilent (output[1]));
        }
    }

    struct ForeignStateCase
    {
        const char* label;
        // Handed to the plug-in as they are, without the framework's container around them.
        std::vector<char> bytes;
        bool sizeableStream;
        // Chosen opposite to the value expected afterwards wherever the bytes decide, so the
        // restore itself must make the change. In the two empty cases it is equal, because nothing
        // may change.
        bool passthroughBefore;
        bool passthroughAfter;
    };

    std::vector<char> randomBytes (size_t count)
    {
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 generator (20240611);
        // The distribution is made for int because the standard does not allow the character
        // types. Each value from 0 to 255 is then narrowed to a char.
        std::uniform_int_distribution<int> byte (0, 255);
        std::vector<char> bytes (count);

        for (auto& b : bytes)
            b = (char) byte (generator);

        return bytes;
    }

    TEST_F (ConformanceTest, EmptyOrForeignStatesLeaveAWorkingPlugin)
    {
        const auto noise = randomBytes (4096);
        // The first byte is looked at and not assumed: how a distribution turns the generator's
        // numbers into values is up to each standard library, so the noise can differ between
        // platforms. The two noise cases adapt to it.
        const auto noiseTurnsOn = noise.front() != 0;

        // A state without the framework's container is all the processor's: its first byte decides.
        const ForeignStateCase cases[] = {
            { "empty, sized stream",                {},                     true,  true,  true },
            { "empty, unsized stream",              {},                     false, true,  true },
            { "single byte 0x00",                   { 0x00 },               true,  true,  false },
            { "single byte 0x01",                   { 0x01 },               true,  false, true },
            { "single byte 0x02",                   { 0x02 },               true,  false, true },
            { "0x01 and trailing bytes",            { 0x01, 0x7F, 0x00 },   true,  false, true },
            { "random bytes, sized stream",         noise,                  true,  ! noiseTurnsOn, noiseTurnsOn },
            { "random bytes, unsized stream",       noise,                  false, ! noiseTurnsOn, noiseTurnsOn },
        };

        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (testCase.label);

            auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            // Bypass is set off explicitly, so the later check that it is still off shows that
            // foreign bytes did not reach it.
            setSwitches (*instance, Delivery::controllerEdit, testCase.passthroughBefore, false);

            const auto result = instance->restoreState (testCase.bytes, testCase.sizeableStream);

            // Nothing to read is an error for the component; the processor then keeps its value.
            EXPECT_EQ (result, testCase.bytes.empty() ? Steinberg::kResultFalse : Steinberg::kResultTrue);

            auto& controller = instance->getController();
            EXPECT_EQ (controller.getParamNormalized (passthroughId), testCase.passthroughAfter ? 1.0 : 0.0);
            // Bypass lives in the framework's container. These states have none, so there is
            // nothing to restore it from.
            EXPECT_EQ (controller.getParamNormalized (bypassId), 0.0);

            // Processing starts only after the odd state was loaded, so this also shows that the
            // component can still be activated.
            ASSERT_TRUE (instance->startProcessing());
            const auto input = makeSignal (2, 128);
            const auto output = instance->process (input, 2);
            EXPECT_EQ (instance->getLastProcessResult(), Steinberg::kResultTrue);

            if (testCase.passthroughAfter)
                EXPECT_EQ (output, input);
            else
                EXPECT_TRUE (isSilent (output[0]) && isSilent (output[1]));
        }
    }

    //==============================================================================
    /** The arrangement a host asks for to get this many channels on a bus; none (the input bus
        disabled) is asked for by leaving the bus off, in its default arrangement.
    */
    Vst::SpeakerArrangement arrangementFor (int numChannels)
    {
        // The default covers two channels and also zero. An input of zero channels therefore gets
        // a stereo arrangement, and the caller switches the bus off.
        switch (numChannels)
        {
            case 1:  return SpeakerArr::kMono;
            case 6:  return SpeakerArr::k51;
            default: return SpeakerArr::kStereo;
        }
    }

    class ConformanceAudio  : public ConformanceTest,
                              public ::testing::WithParamInterface<LayoutAndSwitches> {};

    TEST_P (ConformanceAudio, OutputFollowsLayoutPassthroughAndBypass)
    {
        const auto& c = GetParam();

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        // Variables and not temporaries, because setBusArrangements takes their addresses. The
        // input one is needed again for the number of buffers.
        auto inputs = arrangementFor (c.inputs);
        auto outputs = arrangementFor (c.outputs);
        ASSERT_EQ (instance->getProcessor().setBusArrangements (&inputs, 1, &outputs, 1), Steinberg::kResultTrue);

        // The layout and the state of the bus are both set before processing starts, since a host
        // may change them only while the component is inactive.
        instance->setInputBusActive (c.inputs > 0);
        ASSERT_TRUE (instance->startProcessing());

        // Both switches are always sent, also where they equal the defaults, so no combination
        // relies on what a new instance starts with.
        auto changes = Steinberg::owned (new Vst3ParameterChanges());
        changes->set (passthroughId, c.passthrough ? 1.0 : 0.0);
        changes->set (bypassId, c.bypass ? 1.0 : 0.0);

        // A host hands the input bus's buffers over even while the bus is off.
        const auto input = makeSignal (Vst::SpeakerArr::getChannelCount (inputs), 512);

        // Twice: the first block carries the switches, the second runs with them in place.
        for (auto* blockChanges : { changes.get(), static_cast<Vst3ParameterChanges*> (nullptr) })
        {
            SCOPED_TRACE (blockChanges != nullptr ? "the block that sets the switches" : "the block after it");

            // The null pointer of the second round means a block without parameter changes. An
            // output that is right only in the first round would mean that the switches were not
            // kept.
            const auto output = instance->process (input, c.outputs, blockChanges);
            ASSERT_EQ (instance->getLastProcessResult(), Steinberg::kResultTrue);
            // Checked before the loop, which runs over the channels returned and would otherwise
            // overlook one that is missing.
            ASSERT_EQ (output.size(), (size_t) c.outputs);

            for (size_t channel = 0; channel < output.size(); ++channel)
            {
                SCOPED_TRACE ("output channel " + std::to_string (channel));
                // The rule for the expected source is kept in one place. It gives either the
                // number of an input channel or the marker for silence.
                const auto source = sourceOfOutput (c, (int) channel);

                // The marker has to be told apart before the cast below, since it is not an index
                // into the input.
                if (source == silentOutput)
                    EXPECT_TRUE (isSilent (output[channel]));
                else
                    EXPECT_EQ (output[channel], input[(size_t) source]);
            }
        }
    }

    // Every combination becomes a test with its own name, so a failure names the layout and the
    // switches, and one combination can be run alone.
    INSTANTIATE_TEST_SUITE_P (Layouts, ConformanceAudio, ::testing::ValuesIn (allLayoutsAndSwitches()),
                              [] (const auto& testInfo) { return nameOf (testInfo.param); });

    TEST_F (ConformanceTest, AHostDrivingItFromItsOwnThreadTripsNoAssertion)
    {
        // On Linux the framework's wrapper runs its own message thread until an editor attaches to
        // the host's run loop, so a host's calls arrive on another thread. Bundles built with the
        // test seams log every broken JUCE expectation on standard error, in release builds too
        // (JUCE_LOG_ASSERTIONS), so this fails wherever the test command runs it.
        StderrCapture capture;

        {
            // The inner block makes sure that the instance is destroyed while the capture still
            // runs. An assertion tripped during the teardown is therefore recorded too.
            auto instance = createInstance();
            ASSERT_TRUE (instance->isReady()) << instance->getFailure();
            ASSERT_TRUE (instance->startProcessing());

            const auto input = makeSignal (2, 512);
            auto changes = Steinberg::owned (new Vst3ParameterChanges());
            // Both switches are moved away from their defaults, so the calls that follow save and
            // restore values that had to travel through the plug-in.
            changes->set (passthroughId, 0.0);
            changes->set (bypassId, 1.0);
            instance->process (input, 2, changes);

            const auto state = instance->saveState();
            // The results are not checked here, since other tests do that. These calls are made
            // only for what they may log.
            instance->restoreState (state);
            instance->shutDown();
        }

        // finish() is called after the instance is gone and returns everything written up to then.
        std::istringstream lines (capture.finish());
        std::vector<std::string> assertions;

        for (std::string line; std::getline (lines, line);)
            if (line.find ("JUCE Assertion failure") != std::string::npos)
                assertions.push_back (line);

        // The first line is read only if the expectation fails, and then the list is not empty.
        EXPECT_TRUE (assertions.empty()) << assertions.size() << " assertions, the first: " << assertions.front();
    }

    TEST_F (ConformanceTest, AFullHostSessionEndsWithTheModuleUnloaded)
    {
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        ASSERT_TRUE (instance->startProcessing (48000.0, 512));

        const auto input = makeSignal (2, 512);

        // No change was sent yet, so this block shows the defaults: passthrough on.
        EXPECT_EQ (instance->process (input, 2), input);

        auto off = Steinberg::owned (new Vst3ParameterChanges());
        off->set (passthroughId, 0.0);
        const auto muted = instance->process (input, 2, off);
        // Silence needs bypass to be off, which it is by default. With bypass on the input would
        // come through in spite of the switch.
        EXPECT_TRUE (isSilent (muted[0]) && isSilent (muted[1]));

        auto on = Steinberg::owned (new Vst3ParameterChanges());
        on->set (passthroughId, 1.0);
        // After the muted block the signal must be back at once and in full, without a fade and
        // without leftovers from before.
        EXPECT_EQ (instance->process (input, 2, on), input);

        // setProcessing (false), setActive (false), disconnect, terminate, release: each checked.
        instance->shutDown();
        // The last references have to go before the module is unloaded. Releasing an object
        // afterwards would run code that may no longer be in memory.
        instance.reset();

        unloadModule();

        // What a host needs of an unloaded module: nothing of it still runs. (Whether the library
        // also leaves the address space is up to the dynamic linker: a library with unique C++
        // symbols stays mapped. Recorded, not required.)
       #if defined (__linux__)
        EXPECT_TRUE (waitForThreadsToEnd ({ "Tambrello link", "Tambrello read", "Connection Work" }))
            << "a thread of the plug-in's link outlived the unloaded module";
       #endif

        // Goes into the test report as a property and cannot fail the test.
        RecordProperty ("module_still_mapped_after_close", Vst3Module::isStillLoaded (libraryUnderTest()) ? "yes" : "no");
    }

   #if ! defined (_WIN32)
    //==============================================================================
    /** Points the plug-in's link at another port while it exists. */
    struct ScopedLinkPortOverride
    {
        // The environment belongs to the whole process, so the override has to be in place before
        // the instance is created, and it must not change while another thread may be reading it.
        explicit ScopedLinkPortOverride (int port)
        {
            // getenv returns a pointer into the environment, which the setenv below may
            // invalidate. The text is therefore copied first.
            if (const auto* old = std::getenv ("TAMBRELLO_LINK_PORT"))
                saved = old;

            ::setenv ("TAMBRELLO_LINK_PORT", std::to_string (port).c_str(), 1);
        }

        ~ScopedLinkPortOverride()
        {
            // A variable that was set to an empty text and one that was not set are different
            // things, and each is put back as it was.
            if (saved.has_value())
                ::setenv ("TAMBRELLO_LINK_PORT", saved->c_str(), 1);
            else
                ::unsetenv ("TAMBRELLO_LINK_PORT");
        }

        // Empty means that the variable did not exist before.
        std::optional<std::string> saved;
    };

    /** One process() call's data with its buffers allocated beforehand, so that only the call
        itself is counted.
    */
    struct PreparedBlock
    {
        // The length has to be at most the block size that processing was started with, since the
        // plug-in prepares for no more than that.
        explicit PreparedBlock (int numSamples)
            : input (makeSignal (2, numSamples)),
              output (2, std::vector<float> ((size_t) numSamples))
        {
            // The pointers lead into this object's own vectors, whose sizes never change
            // afterwards. A copy of the object would still point into the original, so it is used
            // where it was built.
            inputPointers = { input[0].data(), input[1].data() };
            outputPointers = { output[0].data(), output[1].data() };
            inputBus.numChannels = outputBus.numChannels = 2;
            inputBus.channelBuffers32 = inputPointers.data();
            outputBus.channelBuffers32 = outputPointers.data();

            // The fields that are not set here, such as parameter changes and events, keep the
            // defaults of the SDK, so a call carries audio only.
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inputBus;
            data.outputs = &outputBus;
        }

        std::vector<std::vector<float>> input, output;
        std::array<float*, 2> inputPointers {}, outputPointers {};
        Vst::AudioBusBuffers inputBus, outputBus;
        Vst::ProcessData data;
    };

    // The first needs no listener and no other port. For the rest a listener is started that reads
    // what arrives or lets it pile up, and the last two differ in whether the queue is full or the
    // thread merely sits in its write.
    enum class LinkSituation { nobodyListens, streaming, stalledQueueFull, queueThreadBusy };

    struct ProcessCallsCase
    {
        // Becomes part of the test's name, where Google Test allows only letters, digits and
        // underscores, and it must be unique in the table.
        const char* name;
        LinkSituation situation;
        // Used both as the largest block announced to the plug-in and as the length of each block
        // sent.
        int blockSize;
    };

    /** Only while a sleeping queue thread has to be woken may a call cost a system call: one futex. */
    bool mayWakeTheQueueThread (LinkSituation situation)
    {
        // For the other two the limit is zero: a single futex call would mean that the audio
        // thread wakes or waits for someone where there is no need to.
        return situation == LinkSituation::streaming || situation == LinkSituation::stalledQueueFull;
    }

    class ConformanceProcessCalls  : public ConformanceTest,
                                     public ::testing::WithParamInterface<ProcessCallsCase> {};

    TEST_P (ConformanceProcessCalls, ProcessMakesNoHeapCallTakesOnlyTheCallbackLockAndAtMostTheWakeUpOfASleepingQueueThread)
    {
        // Asked before anything is set up, so a build that cannot count reports a skipped test and
        // not a false pass.
        if (! ScopedCallCounting::isAvailable())
            GTEST_SKIP() << "the C library's calls cannot be counted under a sanitizer, whose runtime owns them";

        const auto& c = GetParam();
        using namespace std::chrono_literals;

        // The link is built when the host activates the component, for the port named then.
        std::optional<LoopbackListener> receiver;
        // The order of declaration matters. The instance comes last and is destroyed first, then
        // the variable is put back, and the listener closes only after that.
        std::optional<ScopedLinkPortOverride> port;

        if (c.situation != LinkSituation::nobodyListens)
        {
            // The listener has to exist first, because the port for the override is the one it was
            // given.
            receiver.emplace (c.situation == LinkSituation::streaming ? LoopbackListener::Behaviour::discard
                                                                      : LoopbackListener::Behaviour::stall);
            port.emplace (receiver->getPort());
        }

        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();
        // This activates the component and with it starts the link, so the listener and the port
        // must be ready by now.
        ASSERT_TRUE (instance->startProcessing (48000.0, c.blockSize));

        PreparedBlock block (c.blockSize);
        auto& processor = instance->getProcessor();

        const auto until = [] (auto condition)
        {
            // The condition is tried before the clock, so one that already holds returns at once.
            // The limit of 60 seconds only keeps a broken link from hanging the run, and the pause
            // of a millisecond gives its threads time to work.
            for (auto end = std::chrono::steady_clock::now() + 60s; ! condition(); std::this_thread::sleep_for (1ms))
                if (std::chrono::steady_clock::now() > end)
                    return false;

            return true;
        };

        if (receiver.has_value())
        {
            // Without an accepted connection the calls would be counted while the link is still
            // connecting, which is a different situation from the one named.
            ASSERT_TRUE (until ([&] { return receiver->getNumAccepted() > 0; }));
        }

        // Nobody listening and streaming are counted from the first call, where one-off costs
        // would show; the other situations are set up first.
        if (c.situation == LinkSituation::stalledQueueFull)
        {
            // Blocks are pushed until the link's write has stalled (the unread bytes stop growing),
            // and then enough more that the queue is full.
            auto lastUnread = -1, unchanged = 0;

            ASSERT_TRUE (until ([&]
            {
                // Blocks go in faster than real time, and fifty at once fill the socket's buffers
                // quickly. Each round ends with one look at the receiver.
                for (auto i = 0; i < 50; ++i)
                    processor.process (block.data);

                const auto unread = (int) receiver->getUnreadBytes();
                // One equal reading proves little, since the link's thread may just not have had
                // its turn. Fifty in a row, at least a millisecond apart, are taken as a stall,
                // and any growth starts the count again.
                unchanged = unread == lastUnread ? unchanged + 1 : 0;
                lastUnread = unread;
                // Zero must not count as a stall: before the first bytes arrive the reading is
                // also unchanged.
                return unread > 0 && unchanged >= 50;
            }));

            // Two hundred blocks are twice what the queue of 100 can hold, so it is full however
            // many were waiting before.
            for (auto i = 0; i < 200; ++i)
                processor.process (block.data);
        }

        // Blocks go out one by one until the socket's buffers are full and the queue thread waits in
        // a write for room that cannot come while the receiver stalls.
        StalledWriter writer ("Tambrello link", receiver.has_value() ? receiver->getPort() : 0);

        if (c.situation == LinkSituation::queueThreadBusy)
        {
            // One block for each look, so the thread is found in its write soon after it gets
            // stuck and few blocks are left waiting. A burst, as above, would fill the queue and
            // make this the other situation.
            ASSERT_TRUE (until ([&] { processor.process (block.data); return writer.isHeldInWrite(); })) << writer.describeLastLook();
        }

        // Created only after the set-up, so none of the blocks sent so far is in the counts.
        ScopedCallCounting counting;
        ASSERT_EQ (counting.getFailure(), "") << "the audio thread's system calls cannot be counted";

        // A busy queue thread takes none of the blocks, so they all wait in its queue of 100.
        const auto numCalls = c.situation == LinkSituation::queueThreadBusy ? 50 : 200;

        // The 50 calls of the busy case are half of what the queue holds, so they fit in beside
        // the few blocks left from the set-up. The other cases have no such limit.
        for (auto i = 0; i < numCalls; ++i)
        {
            // Only what runs inside the lambda is counted. The pause below makes a system call of
            // its own and has to stay outside.
            counting.count ([&] { processor.process (block.data); });

            // As between a host's periods: the queue thread may go back to sleep.
            if (c.situation != LinkSituation::stalledQueueFull)
                std::this_thread::sleep_for (1ms);
        }

        const auto counts = counting.getCounts();
        // Asked again after the loop, because counting that broke off on the way would leave low
        // numbers that look like a success.
        ASSERT_EQ (counting.getFailure(), "");

        if (c.situation == LinkSituation::queueThreadBusy)
        {
            // Still in the same write (between two of its waits for room it may be seen running).
            EXPECT_TRUE (until ([&] { return writer.isHeldInWrite(); })) << writer.describeLastLook();
        }

        // The framework's callback lock, once per call, and no lock of ours.
        EXPECT_EQ (counts.heap, 0) << "heap calls in " << numCalls << " process() calls";
        // Equality and not a limit: more would be an additional lock, and fewer would mean that
        // the counting missed the one that is known to be taken.
        EXPECT_EQ (counts.mutexLocks, numCalls) << "mutex locks in " << numCalls << " process() calls";
        EXPECT_EQ (counts.conditionWakes, 0) << "condition-variable wake-ups in " << numCalls << " process() calls";
        // An upper limit only, since a wake-up is needed just when the queue thread happens to
        // sleep. For 200 streaming calls anything from 0 to 200 passes, and for the idle and the
        // busy case only 0.
        EXPECT_LE (counts.futexCalls, mayWakeTheQueueThread (c.situation) ? numCalls : 0) << "futex calls in " << numCalls << " process() calls";
        // The total includes the futex calls, so they are taken off first: 180 system calls of
        // which 180 are futex leave 0.
        EXPECT_EQ (counts.systemCalls - counts.futexCalls, 0) << "system calls other than futex in " << numCalls << " process() calls";

        // Printed when the test passes, too, because the futex count may vary within its limit and
        // would otherwise not be seen.
        std::cout << numCalls << " process() calls: " << counts.heap << " heap calls, " << counts.mutexLocks << " mutex locks, "
                  << counts.conditionWakes << " condition wake-ups, " << counts.systemCalls << " system calls of which "
                  << counts.futexCalls << " futex" << std::endl;

        instance->shutDown();
    }

    // Four situations with a short and a long block each, eight tests in all. The two sizes show
    // whether a cost depends on the amount of audio handed over.
    INSTANTIATE_TEST_SUITE_P (Table, ConformanceProcessCalls, ::testing::Values (
        ProcessCallsCase { "NobodyListens64",     LinkSituation::nobodyListens,     64 },
        ProcessCallsCase { "NobodyListens512",    LinkSituation::nobodyListens,     512 },
        ProcessCallsCase { "Streaming64",         LinkSituation::streaming,         64 },
        ProcessCallsCase { "Streaming512",        LinkSituation::streaming,         512 },
        ProcessCallsCase { "StalledQueueFull64",  LinkSituation::stalledQueueFull,  64 },
        ProcessCallsCase { "StalledQueueFull512", LinkSituation::stalledQueueFull,  512 },
        ProcessCallsCase { "QueueThreadBusy64",   LinkSituation::queueThreadBusy,   64 },
        ProcessCallsCase { "QueueThreadBusy512",  LinkSituation::queueThreadBusy,   512 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });
   #endif
}
