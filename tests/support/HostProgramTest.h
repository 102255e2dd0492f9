#pragma once

// Test support without JUCE: the fixture of the tests that run the built tambrello-host
// (BuiltPrograms::hostPath) as a child process on the built bundle (BuiltPrograms::bundlePath), as a
// DAW would load it.

#include "BuiltPrograms.h"
#include "ChildProcess.h"
#include "LoopbackPorts.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class HostProgramTest : public ::testing::Test
{
protected:
    inline static const std::string hostPath = BuiltPrograms::hostPath;
    inline static const std::string bundlePath = BuiltPrograms::bundlePath;

    void SetUp() override
    {
        ASSERT_TRUE (std::filesystem::exists (hostPath)) << "host not built: " << hostPath;
        ASSERT_TRUE (std::filesystem::is_directory (bundlePath)) << "plug-in bundle not built: " << bundlePath;
        ASSERT_GT (refusingPort.getPort(), 0);
    }

    /** Runs the host to its end with these arguments, its standard input closed. */
    RunResult run (const std::vector<std::string>& arguments, const ChildProcess::Environment& environment)
    {
        ChildProcess host (hostPath, arguments, environment);
        EXPECT_TRUE (host.started());
        host.closeStdin();
        return host.finish();
    }

    /** A file in the test's own folder. */
    std::string path (const std::string& name) const { return (directory / name).string(); }

    TemporaryFolder folder { "tambrello-host-test" };
    const std::filesystem::path& directory = folder.path;

    /** A loopback port held bound but never listening: the link to it is refused at once, so no
        run streams audio into a receiver that happens to be running.
    */
    RefusingPort refusingPort;
};
