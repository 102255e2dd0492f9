#pragma once

#include <ostream>
#include <string>
#include <vector>

//==============================================================================
/**
    One way a host can set the plug-in up: the channels of its main input and output buses and
    its two switches, the plug-in's passthrough and the host's bypass. The processor's own tests,
    the headless host's and the raw VST3 conformance test all run this one list, each through its
    own way in, and check the output against the one model below.
*/
struct LayoutAndSwitches
{
    int inputs, outputs; // 0 inputs: the input bus is disabled
    bool passthrough, bypass;
};

/** Every layout the plug-in accepts that a host is likely to pick, each with every setting of
    the two switches: stereo, mono into stereo, no input, six channels into stereo, stereo into
    mono, and mono.
*/
inline std::vector<LayoutAndSwitches> allLayoutsAndSwitches()
{
    std::vector<LayoutAndSwitches> cases;

    for (const auto& [inputs, outputs] : { std::pair { 2, 2 }, { 1, 2 }, { 0, 2 }, { 6, 2 }, { 2, 1 }, { 1, 1 } })
        for (const auto passthrough : { true, false })
            for (const auto bypass : { false, true })
                cases.push_back ({ inputs, outputs, passthrough, bypass });

    return cases;
}

/** What an output channel that no input channel feeds carries. */
constexpr int silentOutput = -1;

/** The model: the input channel whose samples an output channel carries unchanged, or
    silentOutput. The plug-in passes its input channels while its passthrough switch is on and
    silences them while it is off; the host's bypass passes them whatever the switch says; an
    output channel that no input channel feeds is silent either way.
*/
inline int sourceOfOutput (const LayoutAndSwitches& c, int outputChannel)
{
    const auto audible = c.passthrough || c.bypass;
    return audible && outputChannel < c.inputs ? outputChannel : silentOutput;
}

/** A name for a case that a test name can hold, e.g. In2Out1PassOnBypassOff. */
inline std::string nameOf (const LayoutAndSwitches& c)
{
    return "In" + std::to_string (c.inputs) + "Out" + std::to_string (c.outputs)
           + (c.passthrough ? "PassOn" : "PassOff") + (c.bypass ? "BypassOn" : "BypassOff");
}

inline std::ostream& operator<< (std::ostream& stream, const LayoutAndSwitches& c) { return stream << nameOf (c); }
