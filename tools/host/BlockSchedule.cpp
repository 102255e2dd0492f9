/*
 * Turns a repeating pattern of block lengths into the finite list that covers a signal.
 */
#include "BlockSchedule.h"

#include <algorithm>

std::vector<int> BlockSchedule::plan (const std::vector<int>& lengthsInTurn, int numSignalSamples)
{
    const auto allZero =
        std::all_of (lengthsInTurn.begin(), lengthsInTurn.end(), [] (int length) { return length == 0; });

    // An empty list counts as all zero too, which keeps the modulo below from dividing by zero.
    if (allZero)
        return std::vector<int> (numZeroLengthBlocks, 0);

    std::vector<int> blocks;

    for (size_t turn = 0, done = 0; (int) done < numSignalSamples; ++turn)
    {
        const auto length = std::min (lengthsInTurn[turn % lengthsInTurn.size()], numSignalSamples - (int) done);
        blocks.push_back (length);
        done += (size_t) length;
    }

    return blocks;
}
