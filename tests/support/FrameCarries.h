#pragma once

#include "LoopbackListener.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>

/** Whether a received frame carries exactly the message: the wire's magic number, then the
    message's size and every byte of it.
*/
inline ::testing::AssertionResult frameCarries (const LoopbackListener::Frame& frame, const juce::MemoryBlock& expected)
{
    if (frame.magic != 0xF2B49E2Cu)
        return ::testing::AssertionFailure() << "magic number 0x" << std::hex << frame.magic;

    if (frame.message.size() != expected.getSize())
        return ::testing::AssertionFailure()
               << frame.message.size() << " bytes where " << expected.getSize() << " were sent";

    const auto* sent = static_cast<const juce::uint8*> (expected.getData());
    const auto mismatch = std::mismatch (frame.message.begin(), frame.message.end(), sent);

    if (mismatch.first != frame.message.end())
        return ::testing::AssertionFailure()
               << "the bytes differ from byte " << (mismatch.first - frame.message.begin()) << " on";

    return ::testing::AssertionSuccess();
}
