// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h). This file: a host
// that loads the module, streams through a few instances and releases it all, again and again in
// one process, as a DAW does while it scans, opens and closes projects. Whatever the plug-in
// started must be gone each time the module is released.

#include "ConformanceTests.h"

#if defined(__linux__)

namespace
{
    constexpr int numLoads = 20;
    constexpr int instancesPerLoad = 3;
    constexpr int framesPerInstance = 10;

    const std::set<std::string> pluginThreadNames { "Tambrello link", "Tambrello read", "Connection Work" };

    /** The names of the threads that are not among those listed before, for a failure message. */
    std::string describeNewThreads (const std::vector<ListedThread>& before)
    {
        std::set<int> old;

        for (const auto& thread : before)
            old.insert (thread.id);

        std::string names;

        for (const auto& thread : listThreads())
            if (old.count (thread.id) == 0)
                names += " \"" + thread.name + "\"";

        return names.empty() ? " none" : names;
    }

    /** Calls step until the condition holds, or fails after a generous deadline. */
    template <typename Step, typename Condition>
    bool keepGoingUntil (Step&& step, Condition&& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            step();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    /** One load of the module: entered, instances made and streaming to the receiver, then
        everything shut down, released, left and closed, in the order a host uses.
    */
    void loadStreamAndRelease (LoopbackListener& receiver, int load)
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
            const auto framesBefore = receiver.getNumFrames();
            const auto input = makeSignal (2, 128);

            for (auto i = 0; i < instancesPerLoad; ++i)
            {
                instances.push_back (std::make_unique<Vst3PluginInstance> (*factory, info.cid));
                ASSERT_TRUE (instances.back()->isReady()) << instances.back()->getFailure();
                ASSERT_TRUE (instances.back()->startProcessing (48000.0, 128));
            }

            // Blocks processed before an instance's link is up are not sent: the host goes on
            // processing until each instance's have arrived, as many as it streams.
            ASSERT_TRUE (keepGoingUntil ([] {},
                                         [&] {
                return receiver.getNumAccepted() == acceptedBefore + instancesPerLoad;
            })) << "load "
                << load;

            ASSERT_TRUE (keepGoingUntil (
                [&] {
                for (auto& instance : instances)
                    instance->process (input, 2);
            }, [&] { return receiver.getNumFrames() >= framesBefore + instancesPerLoad * framesPerInstance; }))
                << "load " << load << ": " << receiver.getNumFrames() - framesBefore << " frames";

            EXPECT_TRUE (hasThreadNamed (pluginThreadNames)) << "load " << load << ": no thread of the link is seen";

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

        LoopbackListener receiver (LoopbackListener::Behaviour::countFrames);
        ScopedLinkPortOverride port (receiver.getPort());
        const auto before = listThreads();

        for (auto load = 0; load < numLoads; ++load)
        {
            loadStreamAndRelease (receiver, load);
            ASSERT_FALSE (HasFatalFailure());

            ASSERT_TRUE (waitForThreadsToEnd (pluginThreadNames))
                << "load " << load << ": a thread of the plug-in outlived the released module;"
                << " new threads:" << describeNewThreads (before);

            // By count too, whatever the plug-in names its threads.
            const auto threadsBack = keepGoingUntil ([] {}, [&] { return listThreads().size() == before.size(); });
            ASSERT_TRUE (threadsBack) << "load " << load << ": " << listThreads().size() << " threads where "
                                      << before.size()
                                      << " ran before the first load; new threads:" << describeNewThreads (before);
        }

        EXPECT_TRUE (keepGoingUntil ([] {}, [&] { return receiver.getNumOpen() == 0; }))
            << "a connection of the plug-in outlived the released module";
    }
}

#endif
