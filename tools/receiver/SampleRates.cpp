/*
 * Finds the high rate whose low 16 bits equal the field: 30464 gives 96000, while 48000 passes
 * unchanged.
 */
#include "SampleRates.h"

namespace receiver
{

uint32_t resolveSampleRate (uint16_t sampleRateField) noexcept
{
    static constexpr uint32_t highRates[] = { 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000 };

    for (auto rate : highRates)
        if (rate % 65536 == sampleRateField)
            return rate;

    return sampleRateField;
}

} // namespace receiver
