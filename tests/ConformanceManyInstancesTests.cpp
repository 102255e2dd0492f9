// Conformance of the built VST3 bundle as a host sees it (ConformanceTests.h). This file: a session
// with dozens of instances of the plug-in streaming at once, as a DAW with many tracks holds them:
// the threads the plug-in adds do not grow with the instances, and go with the last of them.

#include "ConformanceStreaming.h"

namespace
{
    constexpr int numInstances = 64;
    constexpr int blockSize = 64;
    constexpr int blocksPerInstance = 5;
    constexpr size_t maxThreadsAdded = 8;

    using ConformanceManyInstances = ConformanceTest;

    TEST_F (ConformanceManyInstances, SixtyFourStreamingInstancesAddAtMostEightThreadsAndTakeThemAlongWhenTheyGo)
    {
        StreamingReceiver receiver;
        ASSERT_GT (receiver.getPort(), 0);
        ScopedLinkPortOverride port (receiver.getPort());
        const auto before = listThreadIds();

        std::vector<std::unique_ptr<Vst3PluginInstance>> instances;

        for (auto i = 0; i < numInstances; ++i)
        {
            instances.push_back (createInstance());
            ASSERT_TRUE (instances.back()->isReady()) << instances.back()->getFailure();
            ASSERT_TRUE (instances.back()->startProcessing (48000.0, blockSize));
        }

        ASSERT_TRUE (keepGoingUntil ([] {}, [&] { return receiver.getNumAccepted() == numInstances; }))
            << receiver.getNumAccepted() << " of " << numInstances << " instances connected";

        // Blocks processed before an instance's link is up are not sent: the host goes on until as
        // many as it streams have arrived.
        const auto input = makeSignal (2, blockSize);
        const auto blocksBefore = receiver.getNumBlocks (blockSize);

        ASSERT_TRUE (keepGoingUntil ([&] {
            for (auto& instance : instances)
                instance->process (input, 2);
        }, [&] { return receiver.getNumBlocks (blockSize) >= blocksBefore + numInstances * blocksPerInstance; }));

        const auto whileStreaming = listThreadIds().size();
        std::cout << numInstances << " streaming instances added " << (long) whileStreaming - (long) before.size()
                  << " threads:" << describeNewThreads (before) << std::endl;
        EXPECT_LE (whileStreaming, before.size() + maxThreadsAdded) << "new threads:" << describeNewThreads (before);

        for (auto& instance : instances)
            instance->shutDown();

        instances.clear();
        EXPECT_TRUE (keepGoingUntil ([] {}, [&] { return listThreadIds().size() == before.size(); }))
            << "threads left once every instance had gone:" << describeNewThreads (before);
    }
}
