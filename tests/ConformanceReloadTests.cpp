// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h). This file: a host
// that loads the module, streams through a few instances and releases it all, again and again in
// one process, as a DAW does while it scans, opens and closes projects. Whatever the plug-in
// started must be gone each time the module is released: on Linux no thread by the plug-in's
// names, and on both platforms as many threads as before the first load.

#include "ConformanceStreaming.h"

namespace
{
    constexpr int numLoads = 20;
    constexpr int instancesPerLoad = 3;
    constexpr int blockSize = 128;
    constexpr int blocksPerInstance = 10;

#if defined(__linux__)
    const std::set<std::string> pluginThreadNames { "Tambrello link", "Tambrello read", "Connection Work" };

    bool noThreadOfThePlugInRuns() { return waitForThreadsToEnd (pluginThreadNames); }
#else
    bool noThreadOfThePlugInRuns() { return true; }
#endif

    /** One load of the module: entered, instances made and streaming to the receiver, then
        everything shut down, released, left and closed, in the order a host uses.
    */
    void loadStreamAndRelease (StreamingReceiver& receiver, int load)
    {
        Vst3Module module (libraryUnderTest());
        ASSERT_TRUE (module.isOpen()) << module.getOpenError();
        ASSERT_TRUE (module.enter());

        {
            auto factory = module.getFactory();
            ASSERT_NE (factory.get(), nullptr);

            Steinberg::PClassInfo info {};

            for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
                if (factory->getClassInfo (i, &info) == Steinberg::kResultOk
                    && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    break;

            ASSERT_STREQ (info.category, kVstAudioEffectClass);

            std::vector<std::unique_ptr<Vst3PluginInstance>> instances;
            const auto acceptedBefore = receiver.getNumAccepted();
            const auto blocksBefore = receiver.getNumBlocks (blockSize);
            const auto input = makeSignal (2, blockSize);

            for (auto i = 0; i < instancesPerLoad; ++i)
            {
                instances.push_back (std::make_unique<Vst3PluginInstance> (*factory, info.cid));
                ASSERT_TRUE (instances.back()->isReady()) << instances.back()->getFailure();
                ASSERT_TRUE (instances.back()->startProcessing (48000.0, blockSize));
            }

            ASSERT_TRUE (keepGoingUntil ([] {},
                                         [&] {
                return receiver.getNumAccepted() == acceptedBefore + instancesPerLoad;
            })) << "load "
                << load;

            // Blocks processed before an instance's link is up are not sent: the host goes on
            // processing until they arrive.
            ASSERT_TRUE (keepGoingUntil (
                [&] {
                for (auto& instance : instances)
                    instance->process (input, 2);
            },
                [&] {
                return receiver.getNumBlocks (blockSize) >= blocksBefore + instancesPerLoad * blocksPerInstance;
            })) << "load "
                << load << ": " << receiver.getNumBlocks (blockSize) - blocksBefore << " blocks arrived";

#if defined(__linux__)
            EXPECT_TRUE (hasThreadNamed (pluginThreadNames)) << "load " << load << ": no thread of the link is seen";
#endif

            for (auto& instance : instances)
                instance->shutDown();
        }

        EXPECT_TRUE (module.exit());
        EXPECT_EQ (module.close(), 0);
    }

    using ConformanceReload = ConformanceTest;

    TEST_F (ConformanceReload, LoadingStreamingAndReleasingTheModuleAgainAndAgainLeavesNoThreadOfThePlugIn)
    {
        // The fixture's load is let go first: this test loads the module itself, time after time.
        unloadModule();

        StreamingReceiver receiver;
        ASSERT_GT (receiver.getPort(), 0);
        ScopedLinkPortOverride port (receiver.getPort());
        const auto before = listThreadIds();

        for (auto load = 0; load < numLoads; ++load)
        {
            loadStreamAndRelease (receiver, load);
            ASSERT_FALSE (HasFatalFailure());

            ASSERT_TRUE (noThreadOfThePlugInRuns())
                << "load " << load << ": a thread of the plug-in outlived the released module; new threads:"
                << describeNewThreads (before);

            // By count too, whatever the plug-in names its threads.
            ASSERT_TRUE (keepGoingUntil ([] {}, [&] { return listThreadIds().size() == before.size(); }))
                << "load " << load << ": " << listThreadIds().size() << " threads where " << before.size()
                << " ran before the first load; new threads:" << describeNewThreads (before);
        }
    }
}
