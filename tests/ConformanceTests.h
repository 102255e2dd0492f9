#pragma once

// What the conformance tests of the built VST3 bundle share: the identity a host registers it
// under, its parameters' IDs, test signals, the fixture that loads the module, and the headers.
// The tests themselves are split by what they look at (tests/ConformanceTests.cmake):
//   ConformanceModuleTests.cpp         the module file, its entry points, the factory, class IDs
//   ConformanceComponentTests.cpp      component and controller, buses and arrangements
//   ConformanceParameterTests.cpp      parameters, MIDI mapping, units and presets
//   ConformanceStateTests.cpp          saved state and restoring it
//   ConformanceProcessingTests.cpp     audio processing, a host's threads, unloading
//   ConformanceProcessCallsTests.cpp   what process() asks of the C library and the kernel
//   ConformanceHostMistakesTests.cpp   hosts that bend the rules: large blocks, calls out of order
//   ConformanceWindowsProcessCallsTests.cpp  the same on Windows, counted in the DLL's imports
//   ConformanceReloadTests.cpp         the module loaded and released again and again
//   ConformanceManyInstancesTests.cpp  dozens of instances streaming at once
// and those that stream through the instances share ConformanceStreaming.h.

#if defined(_WIN32)
#include "support/PeExports.h"
#include "support/WindowsVersionResource.h"
#include <windows.h>
#else
#include "support/CallCounting.h"
#include "support/ElfExports.h"
#include "support/LoopbackListener.h"
#include "support/StalledWriter.h"
#include "support/ThreadList.h"
#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#endif
#include "support/LayoutAndSwitches.h"
#include "support/StderrCapture.h"
#include "support/Vst3HostApplication.h"
#include "support/Vst3HostTest.h"
#include "support/Vst3ParameterChanges.h"
#include "support/WaitUntil.h"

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
#include <optional>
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

namespace
{
#if defined(__linux__)
    /** Whether a thread of this process has one of the names (as Linux keeps them, 15 characters). */
    inline bool hasThreadNamed (const std::set<std::string>& names)
    {
        const auto threads = listThreads();
        return std::any_of (threads.begin(), threads.end(), [&] (const auto& t) { return names.count (t.name) != 0; });
    }

    /** Waits, generously, until no thread of this process has one of the names. */
    inline bool waitForThreadsToEnd (const std::set<std::string>& names)
    {
        return sleepUntil ([&] { return ! hasThreadNamed (names); }, 20.0);
    }
#endif

    /** Calls step until the condition holds, as a host that goes on processing until what it waits
        for has happened; false after a generous deadline.
    */
    template <typename Step, typename Condition>
    bool keepGoingUntil (Step&& step, Condition&& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            step();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    /** Points the plug-in's link at another port while it exists: the link reads the port when the
        host activates the component (on Windows from the process's environment block, not the C
        runtime's copy of it).
    */
    struct ScopedLinkPortOverride
    {
        explicit ScopedLinkPortOverride (int port)
        {
#if defined(_WIN32)
            char old[64] {};
            const auto length = ::GetEnvironmentVariableA ("TAMBRELLO_LINK_PORT", old, sizeof (old));

            if (length > 0 && length < sizeof (old))
                saved = old;

            ::SetEnvironmentVariableA ("TAMBRELLO_LINK_PORT", std::to_string (port).c_str());
#else
            if (const auto* old = std::getenv ("TAMBRELLO_LINK_PORT"))
                saved = old;

            ::setenv ("TAMBRELLO_LINK_PORT", std::to_string (port).c_str(), 1);
#endif
        }

        ~ScopedLinkPortOverride()
        {
#if defined(_WIN32)
            ::SetEnvironmentVariableA ("TAMBRELLO_LINK_PORT", saved.has_value() ? saved->c_str() : nullptr);
#else
            if (saved.has_value())
                ::setenv ("TAMBRELLO_LINK_PORT", saved->c_str(), 1);
            else
                ::unsetenv ("TAMBRELLO_LINK_PORT");
#endif
        }

        std::optional<std::string> saved;
    };

    //==============================================================================
    // The identity under which hosts register and restore the plug-in. Hosts store these values in
    // their projects: a change here means a different plug-in to them.

    /** A four-character code read as a big-endian number: its first character is the top byte. */
    constexpr Steinberg::uint32 fourCharCode (const char (&code)[5])
    {
        return ((Steinberg::uint32) (unsigned char) code[0] << 24) | ((Steinberg::uint32) (unsigned char) code[1] << 16)
               | ((Steinberg::uint32) (unsigned char) code[2] << 8) | (Steinberg::uint32) (unsigned char) code[3];
    }

    constexpr auto manufacturerCode = fourCharCode ("Tmbr");
    constexpr auto pluginCode = fourCharCode ("Xh0q");

    using ClassWords = std::array<Steinberg::uint32, 4>;
    using ClassBytes = std::array<std::uint8_t, 16>;

    struct ClassIdentity
    {
        const char* category;
        ClassWords words;
        ClassBytes comBytes;    // as the interfaces lay the ID out where COM_COMPATIBLE is 1 (Windows)
        ClassBytes nonComBytes; // as they lay it out everywhere else (Linux, macOS)
    };

    const ClassIdentity componentClass {
        "Audio Module Class",
        { 0xABCDEF01, 0x9182FAEB, manufacturerCode, pluginCode },
        { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 0x54, 0x6D, 0x62, 0x72, 0x58, 0x68, 0x30, 0x71 },
        { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 0x54, 0x6D, 0x62, 0x72, 0x58, 0x68, 0x30, 0x71 }
    };

    const ClassIdentity controllerClass {
        "Component Controller Class",
        { 0xABCDEF01, 0x1234ABCD, manufacturerCode, pluginCode },
        { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 0x54, 0x6D, 0x62, 0x72, 0x58, 0x68, 0x30, 0x71 },
        { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 0x54, 0x6D, 0x62, 0x72, 0x58, 0x68, 0x30, 0x71 }
    };

    constexpr const char* vendor = "Tambrello";
    constexpr const char* pluginName = "TambrelloPlugin";
    constexpr const char* pluginVersion = "1.1.0";
    constexpr const char* subCategories = "Fx|External";
    constexpr const char* sdkVersion = "VST 3.7.2"; // the interfaces that the framework's wrapper carries

    constexpr Vst::ParamID passthroughId = 0x290CA194;
    constexpr Vst::ParamID bypassId = 0x62797073;
    constexpr Vst::ProgramListID presetListId = 0x70727374;

    /** The bytes of a class ID in the layout that this platform's interfaces use. */
    inline const ClassBytes& platformBytes (const ClassIdentity& identity)
    {
        return COM_COMPATIBLE ? identity.comBytes : identity.nonComBytes;
    }

    /** Reads the four words back out of a class ID, in either layout. */
    inline ClassWords decodeClassId (const ClassBytes& bytes, bool comLayout)
    {
        const auto bigEndian = [&bytes] (size_t first, size_t count) {
            Steinberg::uint32 value = 0;

            for (size_t i = 0; i < count; ++i)
                value = (value << 8) | bytes[first + i];

            return value;
        };

        const auto littleEndian = [&bytes] (size_t first, size_t count) {
            Steinberg::uint32 value = 0;

            for (size_t i = count; i > 0; --i)
                value = (value << 8) | bytes[first + i - 1];

            return value;
        };

        if (! comLayout)
            return { bigEndian (0, 4), bigEndian (4, 4), bigEndian (8, 4), bigEndian (12, 4) };

        return { littleEndian (0, 4), (littleEndian (4, 2) << 16) | littleEndian (6, 2), bigEndian (8, 4),
                 bigEndian (12, 4) };
    }

    inline ClassBytes toBytes (const Steinberg::TUID cid)
    {
        ClassBytes bytes {};
        std::memcpy (bytes.data(), cid, bytes.size());
        return bytes;
    }

    inline std::u16string toU16 (const std::string& ascii) { return { ascii.begin(), ascii.end() }; }

    //==============================================================================
    /** A test signal with a different, never-silent waveform in every channel. */
    inline std::vector<std::vector<float>> makeSignal (int numChannels, int numSamples)
    {
        std::vector<std::vector<float>> channels ((size_t) numChannels, std::vector<float> ((size_t) numSamples));

        for (size_t channel = 0; channel < channels.size(); ++channel)
            for (size_t i = 0; i < channels[channel].size(); ++i)
                channels[channel][i] = 0.5f * std::sin (0.01f * (float) (i + 1) * (float) (channel + 1)) + 0.25f;

        return channels;
    }

    inline bool isSilent (const std::vector<float>& channel)
    {
        return std::all_of (channel.begin(), channel.end(), [] (float sample) { return sample == 0.0f; });
    }

    /** One process() call's data with its buffers allocated beforehand, so that only the call
        itself is counted.
    */
    struct PreparedBlock
    {
        explicit PreparedBlock (int numSamples)
            : input (makeSignal (2, numSamples)), output (2, std::vector<float> ((size_t) numSamples))
        {
            inputPointers = { input[0].data(), input[1].data() };
            outputPointers = { output[0].data(), output[1].data() };
            inputBus.numChannels = outputBus.numChannels = 2;
            inputBus.channelBuffers32 = inputPointers.data();
            outputBus.channelBuffers32 = outputPointers.data();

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
}

//==============================================================================
/** The module loaded and entered around each test (see Vst3HostTest). One class for every file,
    as GoogleTest requires of a test suite's fixture.
*/
class ConformanceTest : public Vst3HostTest
{};
