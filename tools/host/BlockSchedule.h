#pragma once

#include <vector>

/** The lengths of the blocks in which the host hands a signal to the plug-in. */
class BlockSchedule
{
public:
    /** How many zero-length blocks are processed when every block length is zero. */
    static constexpr int numZeroLengthBlocks = 4;

    /** Blocks of the given lengths, used in turn and repeated until the signal is used up; the
        last block is cut to what is left. When every length is 0 the signal is not consumed and
        numZeroLengthBlocks empty blocks are processed instead.
    */
    static std::vector<int> plan (const std::vector<int>& lengthsInTurn, int numSignalSamples);
};
