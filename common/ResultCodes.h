#pragma once
#include <cstdint>

// Every factory and interface operation returns a 32-bit result code. 0 is
// success; each library keeps its own family in the upper bits. The codes
// themselves are listed in each library's public header.
namespace orvex {

using ResultCode = std::uint32_t;
inline constexpr ResultCode kOk = 0;

namespace family {
inline constexpr ResultCode Helmsman = 0x20000;
inline constexpr ResultCode Stagehand = 0x40000;
inline constexpr ResultCode Sieve = 0xC0000;
inline constexpr ResultCode Filereel = 0xD0000;
inline constexpr ResultCode Cdpilot = 0xE0000;
inline constexpr ResultCode Cdstage = 0xF0000;
inline constexpr ResultCode Pictor = 0x1000000;
inline constexpr ResultCode Sonora = 0x10000000;
}  // namespace family

}  // namespace orvex
