#pragma once

#include "support/Vst3PluginInstance.h"

#include <memory>
#include <vector>

//==============================================================================
/**
    One instance of the plug-in held as a host holds it while a project is open, through the
    VST3 interfaces only: a Vst3PluginInstance made by the factory that this program compiles in,
    with both buses active and processing on (stereo in, stereo out). The fuzz targets restore
    states into it, as a host opening a project does, and check that it still works.

    Any host call that a working plug-in answers otherwise aborts the program, which libFuzzer
    reports. Only the thread that made it may call it.
*/
class FuzzedHost
{
public:
    static constexpr Steinberg::Vst::ParamID passthroughId = 0x290CA194;
    static constexpr Steinberg::Vst::ParamID bypassId = 0x62797073;
    static constexpr int numChannels = 2;

    FuzzedHost();

    /** The component's setState, from a stream of these bytes. A stream that is not sizeable
        answers only IBStream; one with maxBytesPerRead above 0 never returns more per read; one
        with a misstatement tells that many bytes more (fewer when negative) than a read returned.
        If streamToldAnImpossibleCount is given, it is set to whether the stream told the plug-in
        a count that no stream could have returned (Vst3MemoryStream::toldAnImpossibleCount).
    */
    Steinberg::tresult restoreComponent (const std::vector<char>& state, bool sizeable = true,
                                         Steinberg::int32 maxBytesPerRead = 0, Steinberg::int32 misstatement = 0,
                                         bool* streamToldAnImpossibleCount = nullptr);

    /** The controller's setComponentState and setState with these bytes, as hosts call them after
        the component's; their answers are the framework's and not checked.
    */
    void restoreController (const std::vector<char>& state);

    /** The component's getState. */
    std::vector<char> save();

    /** The parameter as the host sees it on the controller. */
    double getParameter (Steinberg::Vst::ParamID id) const;

    /** One block through process(): the output's channels, or nothing if process() failed. */
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input);

private:
    std::unique_ptr<Vst3PluginInstance> instance;
};
