#pragma once

#include <cstdint>

namespace receiver
{

/** Turns the 16-bit sampleRate field back into a rate in Hz.

    The plug-in sends its rate modulo 65536, so the standard rates above 65535 Hz (88200, 96000,
    176400, 192000, 352800, 384000, 705600, 768000) arrive as smaller numbers; none of them lands
    on a rate that is used as such, so each maps back unambiguously. Any other field is taken as
    the rate itself. A field of 0 gives 0: no usable rate.
*/
uint32_t resolveSampleRate (uint16_t sampleRateField) noexcept;

} // namespace receiver
