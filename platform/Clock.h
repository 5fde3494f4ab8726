#pragma once
#include <cstdint>

// The millisecond clock of the engines. It is monotonic and wraps like a
// 32-bit counter, so differences taken in uint32_t stay right across the
// wrap. 64-bit readings never wrap.
//
// Tests can drive it: once driven, every reading in the process returns the
// driven value until real time is restored.
namespace platform {

std::uint32_t tick_ms();     // low 32 bits of tick_ms64()
std::uint64_t tick_ms64();

void drive_clock(std::uint64_t now_ms);    // switch to (or set) driven time
void advance_clock(std::uint64_t delta_ms);
void use_real_clock();
bool clock_is_driven();

}  // namespace platform
