#pragma once

#include "BuiltPrograms.h"
#include "Vst3Module.h"
#include "Vst3PluginInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

//==============================================================================
/** The bundle that the raw VST3 tests load: the one the test program was built for
    (BuiltPrograms::bundlePath), unless the environment's TAMBRELLO_VST3_BUNDLE points them at
    another, e.g. a release build or an installed package.
*/
inline std::string bundleUnderTest()
{
    if (const auto* overridden = std::getenv ("TAMBRELLO_VST3_BUNDLE"); overridden != nullptr && *overridden != 0)
        return overridden;

    return BuiltPrograms::bundlePath;
}

/** The module file inside that bundle for this platform. */
inline std::string libraryUnderTest() { return Vst3Module::libraryPathInBundle (bundleUnderTest()); }

//==============================================================================
/** Loads and enters the module before each test and leaves and closes it afterwards, as a host
    does around a scan or a session. Tests that check the unloading themselves call
    unloadModule() at their end.
*/
class Vst3HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Vst3Module> (libraryUnderTest());
        ASSERT_TRUE (module->isOpen()) << "Cannot load " << libraryUnderTest() << ": " << module->getOpenError();
        ASSERT_TRUE (module->enter()) << Vst3Module::entryName() << " failed or is missing";

        factory = module->getFactory();
        ASSERT_NE (factory.get(), nullptr) << "GetPluginFactory returned no factory";
    }

    void TearDown() override { unloadModule(); }

    void unloadModule()
    {
        factory = nullptr;

        if (module != nullptr && module->isEntered())
        {
            EXPECT_TRUE (module->exit()) << Vst3Module::exitName();
        }

        if (module != nullptr && module->isOpen())
        {
            EXPECT_EQ (module->close(), 0) << "closing the module";
        }

        module.reset();
    }

    /** The class record whose category is given, or a failure. */
    Steinberg::PClassInfo findClass (const char* category) const
    {
        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo info {};

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, category) == 0)
                return info;
        }

        ADD_FAILURE() << "The factory lists no class of category " << category;
        return {};
    }

    /** A new instance of the factory's audio component, with its controller. */
    std::unique_ptr<Vst3PluginInstance> createInstance() const
    {
        const auto info = findClass (kVstAudioEffectClass);
        return std::make_unique<Vst3PluginInstance> (*factory, info.cid);
    }

    std::unique_ptr<Vst3Module> module;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
};
