// The state a host restores when it opens a project: bytes from a file that anyone may have
// written. They reach the plug-in as a host hands them over, through the VST3 interfaces: the
// component's setState, from a stream that tells its size and from one that does not, then the
// controller's setComponentState and setState; and from broken streams that tell other byte
// counts than their reads returned. The framework's wrapper reads them before the processor sees
// a byte, so it is compiled in here as the bundle compiles it, patched.
//
// After each input the instance must still work: a state it refused left it as it was; it saves a
// state, takes that state back (whole, and read in short pieces as a host's stream may hand it
// over) and saves the same bytes again; and a block through process() comes out as the switches
// the host sees say it must.
//
// Mutations are aware of the container the framework writes and of the numbers in it
// (StateMutator).

#include "FuzzedHost.h"
#include "StateMutator.h"

#include "support/LoopbackPorts.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    FuzzedHost* host = nullptr;

    [[noreturn]] void fault (const char* what)
    {
        std::fprintf (stderr, "StateFuzzer: %s\n", what);
        std::abort();
    }

    void check (bool condition, const char* what)
    {
        if (! condition)
            fault (what);
    }

    /** Restores the state through broken host streams that tell other counts than their reads
        returned. Where a stream told a count that no stream could have (more bytes than asked,
        or fewer than none), the plug-in can see it and must refuse the state, changing nothing;
        a count that could be true cannot be told from the truth, and only the checks that follow
        each input (and the sanitizers) apply. Telling 4 KiB more, a stream tells more than the
        framework's read block of an unsized stream (4096 bytes) holds, whatever the state.
    */
    void restoreFromMisreportingStreams (const std::vector<char>& state)
    {
        const struct
        {
            bool sizeable;
            Steinberg::int32 maxBytesPerRead, misstatement;
        } streams[] = {
            { true, 0, 1 }, { false, 0, 1 }, { false, 0, 4096 }, { true, 1, -2 }, { false, 7, -8 },
        };

        for (const auto& stream : streams)
        {
            const auto before = host->save();
            auto toldAnImpossibleCount = false;
            const auto result = host->restoreComponent (state, stream.sizeable, stream.maxBytesPerRead,
                                                        stream.misstatement, &toldAnImpossibleCount);

            if (toldAnImpossibleCount)
            {
                check (result == Steinberg::kResultFalse,
                       "a stream that told an impossible count had its state accepted");
                check (host->save() == before, "a stream that told an impossible count changed the plug-in's state");
            }
        }
    }

    /** Restores the state through both kinds of host stream, the sizeable one last: the framework
        reads that one into a block of exactly the state's size, where AddressSanitizer sees a read
        past the end.
    */
    void restore (const std::vector<char>& state)
    {
        const auto before = host->save();
        const auto unsizedResult = host->restoreComponent (state, false);
        const auto afterUnsized = host->save();

        if (unsizedResult != Steinberg::kResultTrue)
            check (afterUnsized == before, "a refused state changed the plug-in's state");

        const auto sizedResult = host->restoreComponent (state, true);
        check (sizedResult == unsizedResult, "the same state got different answers from a sized and an unsized stream");
        check (host->save() == afterUnsized, "the same state restored differently from a sized and an unsized stream");

        host->restoreController (state);
        restoreFromMisreportingStreams (state);
    }

    void checkOwnStateComesBack()
    {
        const auto saved = host->save();
        check (! saved.empty(), "getState failed");

        // Whole reads from either kind of stream, and the short reads a host's stream may give
        // (the interface allows them): one byte at a time, and a few.
        const struct
        {
            bool sizeable;
            Steinberg::int32 maxBytesPerRead;
        } streams[] = { { true, 0 }, { false, 0 }, { true, 1 }, { true, 7 }, { false, 7 } };

        for (const auto& stream : streams)
        {
            check (host->restoreComponent (saved, stream.sizeable, stream.maxBytesPerRead) == Steinberg::kResultTrue,
                   "the plug-in refused the state it had just saved");
            check (host->save() == saved, "the state the plug-in had just saved did not come back the same");
        }

        host->restoreController (saved);
    }

    void checkProcessing()
    {
        constexpr size_t numSamples = 64;
        std::vector<std::vector<float>> input ((size_t) FuzzedHost::numChannels, std::vector<float> (numSamples));

        for (size_t channel = 0; channel < input.size(); ++channel)
            for (size_t i = 0; i < numSamples; ++i)
                input[channel][i] = (float) (channel + 1) * 0.01f * (float) (i + 1);

        // The audio passes with Passthrough on or the host's bypass on, and is silenced otherwise.
        const auto passes =
            host->getParameter (FuzzedHost::passthroughId) >= 0.5 || host->getParameter (FuzzedHost::bypassId) >= 0.5;
        const auto expected =
            passes ? input : std::vector<std::vector<float>> (input.size(), std::vector<float> (numSamples, 0.0f));

        const auto output = host->process (input);
        check (! output.empty(), "process() failed");
        check (output == expected, "process() did not do what the switches the host sees say");
    }
}

extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return mutateState (data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The plug-in's link (test seams) tries a loopback port held bound but not listening: refused
    // at once, it never reaches a receiver or the desktop application on this machine.
    static RefusingPort linkPort;
    check (linkPort.getPort() > 0, "no free loopback port for the plug-in's link");
    ::setenv ("TAMBRELLO_LINK_PORT", std::to_string (linkPort.getPort()).c_str(), 1);

    // Never destroyed: libFuzzer ends the process without unwinding, as a host that crashed would.
    host = new FuzzedHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    restore (std::vector<char> (data, data + size));
    checkOwnStateComesBack();
    checkProcessing();
    return 0;
}
