// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h). This file: a host
// that loads the module, streams through a few instances and releases it all, again and again in
// one process, as a DAW does while it scans, opens and closes projects. Whatever the plug-in
// started must be gone each time the module is released: on Linux no thread by the plug-in's
// names, and on both platforms as many threads as before the first load.

#include "ConformanceTests.h"

#if defined(_WIN32)
#include "support/WinsockListener.h"

#include <tlhelp32.h>
#endif

namespace
{
    constexpr int numLoads = 20;
    constexpr int instancesPerLoad = 3;
    constexpr int blockSize = 128;
    constexpr int blocksPerInstance = 10;

#if defined(_WIN32)
    /** The receiver, which reads and throws away everything. */
    struct Receiver
    {
        WinsockListener listener { WinsockListener::Behaviour::discard };

        int getPort() const { return listener.getPort(); }
        int getNumAccepted() const { return listener.getNumAccepted(); }

        /** What has arrived, in blocks of the size the instances process (a frame header, the
            message's header and its samples).
        */
        long long getNumBlocks() const { return listener.getNumBytesRead() / (8 + 14 + 2 * blockSize * 4); }
    };

    /** This process's threads; their names are not kept where the framework is built by MinGW. */
    std::set<DWORD> listThreadIds()
    {
        std::set<DWORD> ids;
        const auto snapshot = ::CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);

        if (snapshot == INVALID_HANDLE_VALUE)
            return ids;

        THREADENTRY32 entry {};
        entry.dwSize = sizeof (entry);

        for (auto more = ::Thread32First (snapshot, &entry); more; more = ::Thread32Next (snapshot, &entry))
            if (entry.th32OwnerProcessID == ::GetCurrentProcessId())
                ids.insert (entry.th32ThreadID);

        ::CloseHandle (snapshot);
        return ids;
    }

    std::string describeNewThreads (const std::set<DWORD>& before)
    {
        std::string ids;

        for (const auto id : listThreadIds())
            if (before.count (id) == 0)
                ids += " " + std::to_string (id);

        return ids.empty() ? " none" : ids;
    }

    bool noThreadOfThePlugInRuns() { return true; }
#else
    struct Receiver
    {
        LoopbackListener listener { LoopbackListener::Behaviour::countFrames };

        int getPort() const { return listener.getPort(); }
        int getNumAccepted() const { return listener.getNumAccepted(); }
        long long getNumBlocks() const { return (long long) listener.getNumFrames(); }
    };

    const std::set<std::string> pluginThreadNames { "Tambrello link", "Tambrello read", "Connection Work" };

    std::set<int> listThreadIds()
    {
        std::set<int> ids;

        for (const auto& thread : listThreads())
            ids.insert (thread.id);

        return ids;
    }

    /** The names of the threads that are not among those listed before, for a failure message. */
    std::string describeNewThreads (const std::set<int>& before)
    {
        std::string names;

        for (const auto& thread : listThreads())
            if (before.count (thread.id) == 0)
                names += " \"" + thread.name + "\"";

        return names.empty() ? " none" : names;
    }

    bool noThreadOfThePlugInRuns() { return waitForThreadsToEnd (pluginThreadNames); }
#endif

    /** One load of the module: entered, instances made and streaming to the receiver, then
        everything shut down, released, left and closed, in the order a host uses.
    */
    void loadStreamAndRelease (Receiver& receiver, int load)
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
            const auto blocksBefore = receiver.getNumBlocks();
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
            }, [&] { return receiver.getNumBlocks() >= blocksBefore + instancesPerLoad * blocksPerInstance; }))
                << "load " << load << ": " << receiver.getNumBlocks() - blocksBefore << " blocks arrived";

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

        Receiver receiver;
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
