#pragma once
#include <cstdint>

namespace orvex {

// A presentation time stamp: a 90 kHz count, 33 bits in the stream and 64
// bits in memory. All ones means "no time stamp".
using TimeStamp = std::int64_t;
inline constexpr TimeStamp kNoTimeStamp = -1;
inline constexpr bool has_time(TimeStamp t) { return t != kNoTimeStamp; }
inline constexpr std::int64_t kTicksPerSecond = 90000;
inline constexpr std::int64_t kTicksPerMs = 90;
inline constexpr std::int64_t ticks_to_ms(TimeStamp t) { return t / kTicksPerMs; }

// Playback rate in thousandths of normal speed. Backward scans are 50000
// plus the speed; 0 is a still.
using Rate = std::int32_t;
namespace rate {
inline constexpr Rate Still = 0;
inline constexpr Rate Slow = 500;
inline constexpr Rate Normal = 1000;
inline constexpr Rate Forward2 = 2000;
inline constexpr Rate Forward4 = 4000;
inline constexpr Rate Forward8 = 8000;
inline constexpr Rate BackwardBase = 50000;
inline constexpr Rate Backward2 = 52000;
inline constexpr Rate Backward4 = 54000;
inline constexpr Rate Backward8 = 58000;
inline constexpr bool is_backward(Rate r) { return r > BackwardBase; }
inline constexpr bool is_scan(Rate r) { return r > Normal; }
}  // namespace rate

// A 2048-byte logical block; a raw CD sector is 2352 bytes.
inline constexpr std::uint32_t kSectorSize = 2048;
inline constexpr std::uint32_t kRawSectorSize = 2352;

}  // namespace orvex
