#pragma once

#include "FloatWav.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

/** What the stand-in receiver's log must say after one host run streamed through one link: the
    plug-in opened exactly one connection and closed it, the framing held, and a rate above 16 bits
    was recovered from its wrapped field. Shared by the Linux and the Wine end-to-end tests.
*/
inline void expectOneCleanConnection (const std::string& receiverLog, int rate, int expectedRateField)
{
    EXPECT_NE (receiverLog.find ("connection 1 closed"), std::string::npos) << "the plug-in left its connection open:\n"
                                                                            << receiverLog;
    EXPECT_EQ (receiverLog.find ("connection 2"), std::string::npos) << "one link, one connection:\n" << receiverLog;
    EXPECT_EQ (receiverLog.find ("framing error"), std::string::npos) << receiverLog;

    if (rate > 65535)
    {
        EXPECT_NE (receiverLog.find ("rate field " + std::to_string (expectedRateField) + " -> " + std::to_string (rate)
                                     + " Hz"),
                   std::string::npos)
            << receiverLog;
    }
}

/** For a host that makes the plug-in more than once before it plays (JUCE's LV2 hosting makes a
    new instance for every prepare, as REAPER does): every connection opened was closed without a
    framing error, no more than maxConnections were opened, and only the last one carried audio.
    Returns the number of that last connection (0 if none was opened).
*/
inline int expectCleanConnectionsAudioOnTheLast (const std::string& receiverLog, int maxConnections)
{
    auto last = 0;

    while (receiverLog.find ("connection " + std::to_string (last + 1) + " opened") != std::string::npos)
        ++last;

    EXPECT_GE (last, 1) << receiverLog;
    EXPECT_LE (last, maxConnections) << receiverLog;
    EXPECT_EQ (receiverLog.find ("framing error"), std::string::npos) << receiverLog;

    for (int n = 1; n <= last; ++n)
    {
        EXPECT_NE (receiverLog.find ("connection " + std::to_string (n) + " closed"), std::string::npos)
            << "connection " << n << " left open:\n"
            << receiverLog;

        if (n < last)
        {
            EXPECT_NE (receiverLog.find ("connection " + std::to_string (n) + " summary: 0 frames"), std::string::npos)
                << "only the last connection may carry audio:\n"
                << receiverLog;
        }
    }

    return last;
}

/** Where the recording starts within the input: the recording must equal the input from that
    offset to the end, and the offset must lie inside the leading silence.
*/
inline std::optional<size_t> offsetOfRecording (const Audio& recorded, const std::vector<std::vector<float>>& input,
                                                size_t leadingSilence)
{
    if (recorded.numSamples() > input.front().size() || recorded.numSamples() == 0)
        return std::nullopt;

    const auto offset = input.front().size() - recorded.numSamples();

    if (offset > leadingSilence)
        return std::nullopt;

    for (size_t c = 0; c < recorded.channels.size(); ++c)
    {
        const std::vector<float> expected (input[c].begin() + (long) offset, input[c].end());

        if (! firstMismatch (recorded.channels[c], expected).empty())
            return std::nullopt;
    }

    return offset;
}
