// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h): the module is loaded
// as a DAW on this platform loads it (dlopen and ModuleEntry on Linux, LoadLibrary and InitDll on
// Windows) and driven only through the VST3 interfaces. This file: the module file, its entry
// points, the factory and its class records, and the class IDs.

#include "ConformanceTests.h"

namespace
{
    //==============================================================================
#if defined(_WIN32)
    TEST (ConformanceModuleFile, ExportsTheWindowsEntryPointsNotTheLinuxOnes)
    {
        Vst3Module module (libraryUnderTest());
        ASSERT_TRUE (module.isOpen()) << module.getOpenError();

        EXPECT_NE (module.findExport ("GetPluginFactory"), nullptr);
        EXPECT_NE (module.findExport ("InitDll"), nullptr);
        EXPECT_NE (module.findExport ("ExitDll"), nullptr);

        EXPECT_EQ (module.findExport ("ModuleEntry"), nullptr);
        EXPECT_EQ (module.findExport ("ModuleExit"), nullptr);
    }

    TEST (ConformanceModuleFile, ExportsTheThreeEntryPointsByNameAndNothingElse)
    {
        PeExports exports;
        std::string error;
        ASSERT_TRUE (readPeExports (libraryUnderTest(), exports, error)) << error;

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

        EXPECT_EQ (exports.moduleName, "TambrelloPlugin.vst3");
    }

    TEST (ConformanceModuleFile, VersionResourceHasTheFixedVersionsAndOneTableOfFourEntries)
    {
        WindowsVersionResource resource;
        std::string error;
        ASSERT_TRUE (readWindowsVersionResource (libraryUnderTest(), resource, error)) << error;

        EXPECT_EQ (resource.fileVersionMS, 0x00010001u); // 1.1
        EXPECT_EQ (resource.fileVersionLS, 0x00000000u); // .0.0
        EXPECT_EQ (resource.productVersionMS, 0u);
        EXPECT_EQ (resource.productVersionLS, 0u);
        EXPECT_EQ (resource.fileType, 2u); // VFT_DLL

        using Entries = std::map<std::string, std::string>;
        const Entries expected { { "FileDescription", pluginName },
                                 { "FileVersion", pluginVersion },
                                 { "ProductName", pluginName },
                                 { "ProductVersion", pluginVersion } };

        EXPECT_EQ (resource.stringTables, (std::map<std::string, Entries> { { "040904E4", expected } }));
    }

    TEST_F (ConformanceTest, InitDllAndExitDllChangeNothingAndReturnTrue)
    {
        using DllFunction = bool (*)();
        const auto initDll = reinterpret_cast<DllFunction> (module->findExport ("InitDll"));
        const auto exitDll = reinterpret_cast<DllFunction> (module->findExport ("ExitDll"));
        ASSERT_NE (initDll, nullptr);
        ASSERT_NE (exitDll, nullptr);

        // Hosts pair them loosely: an extra exit or entry must neither fail nor touch the factory
        // or an instance that lives meanwhile.
        auto instance = createInstance();
        ASSERT_TRUE (instance->isReady()) << instance->getFailure();

        EXPECT_TRUE (exitDll());
        EXPECT_TRUE (exitDll());
        EXPECT_TRUE (initDll());
        EXPECT_EQ (factory->countClasses(), 2);
        EXPECT_EQ (module->getFactory().get(), factory.get());

        ASSERT_TRUE (instance->startProcessing());
        const auto input = makeSignal (2, 256);
        EXPECT_EQ (instance->process (input, 2), input);
        instance->shutDown();
    }
#else
    TEST (ConformanceModuleFile, ExportsTheLinuxEntryPointsNotTheWindowsOnes)
    {
        Vst3Module module (libraryUnderTest());
        ASSERT_TRUE (module.isOpen()) << module.getOpenError();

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
        ASSERT_FALSE (exports.empty()) << error;

        std::set<std::string> cNames;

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
        std::vector<std::string> foreign;

        for (const auto& name : exports)
            if (name.rfind ("_Z", 0) == 0 && ! std::regex_search (name, standardLibrary))
                foreign.push_back (name);

        EXPECT_TRUE (foreign.empty()) << foreign.size() << " exported C++ symbols outside the standard library, e.g. "
                                      << foreign.front();
    }
#endif

    //==============================================================================
    TEST_F (ConformanceTest, ModuleEntryAndExitNestAndReturnTrue)
    {
        // A host that scans while a session runs enters the module a second time.
        EXPECT_TRUE (module->enter());
        EXPECT_TRUE (module->exit());
    }

    TEST_F (ConformanceTest, GetPluginFactorySharesOneFactoryWhileItIsHeld)
    {
        auto second = module->getFactory();
        EXPECT_EQ (second.get(), factory.get());

        second = nullptr;
        factory = nullptr;

        // Released by everyone: the next call builds it again, with the same records.
        factory = module->getFactory();
        ASSERT_NE (factory.get(), nullptr);
        EXPECT_EQ (factory->countClasses(), 2);
    }

    TEST_F (ConformanceTest, FactoryOffersItsNewerInterfacesAndTakesAHostContext)
    {
        EXPECT_NE (FUnknownPtr<Steinberg::IPluginFactory2> (factory).get(), nullptr);

        FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory);
        ASSERT_NE (factory3.get(), nullptr);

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
        EXPECT_EQ (info.flags, 16);
        EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);
    }

    TEST_F (ConformanceTest, FactoryListsTheComponentThenTheController)
    {
        ASSERT_EQ (factory->countClasses(), 2);

        FUnknownPtr<Steinberg::IPluginFactory2> factory2 (factory);
        FUnknownPtr<Steinberg::IPluginFactory3> factory3 (factory);
        ASSERT_NE (factory2.get(), nullptr);
        ASSERT_NE (factory3.get(), nullptr);

        const ClassIdentity* expectedClasses[] = { &componentClass, &controllerClass };

        for (Steinberg::int32 index = 0; index < 2; ++index)
        {
            const auto& expected = *expectedClasses[index];
            SCOPED_TRACE (expected.category);

            Steinberg::PClassInfo plain {};
            Steinberg::PClassInfo2 extended {};
            Steinberg::PClassInfoW unicode {};

            ASSERT_EQ (factory->getClassInfo (index, &plain), Steinberg::kResultOk);
            ASSERT_EQ (factory2->getClassInfo2 (index, &extended), Steinberg::kResultOk);
            ASSERT_EQ (factory3->getClassInfoUnicode (index, &unicode), Steinberg::kResultOk);

            for (const auto& cid : { toBytes (plain.cid), toBytes (extended.cid), toBytes (unicode.cid) })
                EXPECT_EQ (cid, platformBytes (expected));

            for (const auto cardinality : { plain.cardinality, extended.cardinality, unicode.cardinality })
                EXPECT_EQ (cardinality, 0x7FFFFFFF);

            EXPECT_EQ (Vst3Strings::fromChars (plain.category), expected.category);
            EXPECT_EQ (Vst3Strings::fromChars (extended.category), expected.category);
            EXPECT_EQ (Vst3Strings::fromChars (unicode.category), expected.category);

            EXPECT_EQ (Vst3Strings::fromChars (plain.name), pluginName);
            EXPECT_EQ (Vst3Strings::fromChars (extended.name), pluginName);
            EXPECT_EQ (Vst3Strings::fromTChars (unicode.name), toU16 (pluginName));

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
            Steinberg::FUID::fromTUID (findClass (identity->category).cid)
                .to4Int (words[0], words[1], words[2], words[3]);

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
            Steinberg::FUID::fromTUID (findClass (identity->category).cid)
                .to4Int (reported[0], reported[1], reported[2], reported[3]);

            EXPECT_EQ (reported, identity->words);
            EXPECT_EQ (decodeClassId (identity->comBytes, true), reported);
            EXPECT_EQ (decodeClassId (identity->nonComBytes, false), reported);
        }
    }

    TEST_F (ConformanceTest, ClassIdsAreTheFrameworksFixedWordsAndTheTwoCodes)
    {
        // Linux and macOS interfaces lay a TUID out word by word, most significant byte first;
        // only Windows uses the COM order.
#if defined(__linux__)
        EXPECT_EQ (COM_COMPATIBLE, 0);
#elif defined(_WIN32)
        EXPECT_EQ (COM_COMPATIBLE, 1);
#endif

        for (const auto* identity : { &componentClass, &controllerClass })
        {
            SCOPED_TRACE (identity->category);
            const auto info = findClass (identity->category);
            const auto bytes = toBytes (info.cid);

            EXPECT_EQ (bytes, platformBytes (*identity));
            EXPECT_EQ (decodeClassId (bytes, COM_COMPATIBLE != 0), identity->words);

            // The SDK's own reading of the ID agrees.
            ClassWords words {};
            Steinberg::FUID::fromTUID (info.cid).to4Int (words[0], words[1], words[2], words[3]);
            EXPECT_EQ (words, identity->words);

            // Words 3 and 4 are the manufacturer code and the plug-in code, first character first.
            EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes.data() + 8), 4), "Tmbr");
            EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes.data() + 12), 4), "Xh0q");
        }
    }
}
