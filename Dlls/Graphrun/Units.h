#pragma once
// Conversions between the player's units and the graph's: volume in
// hundredths of a decibel against the graph's linear gain, DVD time codes
// (BCD) against nanoseconds, scan speeds against seek rates.
#include <cstdint>
#include <optional>

#include "IGraphPlayer.h"

namespace graphrun {

// 0 and above -> 1.0; kGraphVolumeSilence and below -> 0.0; otherwise
// 10^(volume / 2000).
double linear_gain(std::int32_t volume);
// The inverse, rounded to the nearest hundredth of a decibel: 1.0 and above
// -> 0; 0 (or less, or not a number) and any gain below -100 dB ->
// kGraphVolumeSilence.
std::int32_t volume_from_gain(double gain);

std::uint8_t to_bcd(std::uint32_t value);  // 0..99
std::uint32_t from_bcd(std::uint8_t bcd);  // invalid digits count as they stand

// Whole seconds of a time code: hours x 3600 + minutes x 60 + seconds.
std::int32_t time_code_seconds(const GraphTimeCode& time);
// The time code of a time in nanoseconds at 25 or 30 (29.97) frames a
// second; hours past 99 are capped.
GraphTimeCode time_code_from_ns(std::uint64_t ns, bool pal);
// Nanoseconds of a time code, frames included.
std::uint64_t time_code_to_ns(const GraphTimeCode& time);

// The seek rate of a scan: forward speed s -> s, backward -> -s; nullopt for
// a speed that is not a positive finite number.
std::optional<double> scan_rate(double speed, bool backward);

}  // namespace graphrun
