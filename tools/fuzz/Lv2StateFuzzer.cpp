// The state an LV2 host restores when it opens a session or a preset: a string from a file that
// anyone may have written, which the host hands to the plug-in's state interface under the
// plug-in's state key. The framework's LV2 client decodes it before the processor sees a byte, so
// it is compiled in here as the bundle compiles it, patched (cmake/JucePatches.cmake), and driven
// as a host drives it (tests/support/Lv2PluginInstance).
//
// Each input is restored as the host's bytes are, and again with a terminating zero behind them.
// After each, the instance must still work: a state it refused left it as it was; it saves a
// state, takes that state back and saves the same string again; and a block through run() passes
// or is silenced as the saved string says.

#include "support/LoopbackPorts.h"
#include "support/Lv2PluginInstance.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The framework's LV2 client, compiled into this program, defines the library's entry point.
extern "C" const LV2_Descriptor* lv2_descriptor (uint32_t index);

namespace
{
    Lv2PluginInstance* instance = nullptr;

    // The strings the plug-in saves for its one byte: on and off.
    const std::string passthroughOn = "1.A.";
    const std::string passthroughOff = "1...";

    [[noreturn]] void fault (const char* what)
    {
        std::fprintf (stderr, "Lv2StateFuzzer: %s\n", what);
        std::abort();
    }

    void check (bool condition, const char* what)
    {
        if (! condition)
            fault (what);
    }

    void restore (const std::vector<char>& bytes)
    {
        const auto before = instance->saveStateString();
        const auto status = instance->restoreStateString (bytes);
        const auto after = instance->saveStateString();

        check (after == passthroughOn || after == passthroughOff, "the plug-in saved a state of neither position");

        if (status != LV2_STATE_SUCCESS)
            check (after == before, "a refused state changed the plug-in's state");
    }

    void checkOwnStateComesBack()
    {
        const auto saved = instance->save();
        const auto text = instance->saveStateString();
        check (instance->restore (saved) == LV2_STATE_SUCCESS, "the plug-in refused the state it had just saved");
        check (instance->saveStateString() == text, "the state the plug-in had just saved did not come back the same");
    }

    void checkProcessing()
    {
        constexpr size_t numSamples = 64;
        std::vector<std::vector<float>> input (2, std::vector<float> (numSamples));

        for (size_t channel = 0; channel < input.size(); ++channel)
            for (size_t i = 0; i < numSamples; ++i)
                input[channel][i] = (float) (channel + 1) * 0.01f * (float) (i + 1);

        const auto passes = instance->saveStateString() == passthroughOn;
        const auto expected = passes ? input : std::vector<std::vector<float>> (2, std::vector<float> (numSamples));
        check (instance->process (input) == expected, "run() did not do what the saved state says");
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The plug-in's link (test seams) tries a loopback port held bound but not listening.
    static RefusingPort linkPort;
    check (linkPort.getPort() > 0, "no free loopback port for the plug-in's link");
    ::setenv ("TAMBRELLO_LINK_PORT", std::to_string (linkPort.getPort()).c_str(), 1);

    const auto* descriptor = lv2_descriptor (0);
    check (descriptor != nullptr, "lv2_descriptor (0) gave nothing");

    // Never destroyed: libFuzzer ends the process without unwinding, as a host that crashed would.
    instance = new Lv2PluginInstance (*descriptor, "/nonexistent/TambrelloPlugin.lv2", 48000.0, 512);
    check (instance->isReady(), "instantiate failed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    std::vector<char> bytes (data, data + size);
    restore (bytes);

    bytes.push_back (0);
    restore (bytes);

    checkOwnStateComesBack();
    checkProcessing();
    return 0;
}
