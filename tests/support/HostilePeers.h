#pragma once

#include "FrameBytes.h"
#include "LoopbackListener.h"

#include <vector>

//==============================================================================
/**
    The misbehaving desktop applications the link must survive, one row each, shared by the link
    tests (one connection each) and the endurance tests (round after round through the processor).
*/
struct HostilePeer
{
    const char* name;
    LoopbackListener::Behaviour behaviour;
    std::vector<juce::uint8> bytesToSend;
    bool linkDropsIt;  // it breaks the framing or hangs up: the link sees a loss and connects again
    bool framesArrive; // it reads what the link sends
};

inline std::vector<HostilePeer> hostilePeers()
{
    using Behaviour = LoopbackListener::Behaviour;

    auto validSmallFrame = frameHeader (0xF2B49E2C, 3);
    validSmallFrame.insert (validSmallFrame.end(), { 1, 2, 3 });

    return { { "Garbage",
               Behaviour::sendBytesThenRead,
               { 'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '\r', '\n' },
               true,
               false },
             { "WrongMagic", Behaviour::sendBytesThenRead, frameHeader (0xDEADBEEF, 4), true, false },
             { "HalfAHeaderThenClose", Behaviour::sendBytesThenClose, { 0x2C, 0x9E, 0xB4, 0xF2 }, true, false },
             { "HugeSizeFieldThenSilence", Behaviour::sendBytesThenRead, frameHeader (0xF2B49E2C, 0x7FFFFFF0), false,
               true },
             { "ValidSmallFrame", Behaviour::sendBytesThenRead, validSmallFrame, false, true },
             { "Stalling", Behaviour::stall, {}, false, false } };
}
