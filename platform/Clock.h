#pragma once
#include <cstdint>

// The millisecond clock of the engines. It is monotonic and wraps like a
// 32-bit counter, so differences taken in uint32_t stay right across the
// wrap (use elapsed_ms and tick_reached rather than < on readings). 64-bit
// readings never wrap. Real time counts from an arbitrary fixed point
// (system start) and is the same for every thread.
//
// Tests can drive it: once driven, every reading in the process returns the
// driven value until real time is restored. Driving the clock changes
// readings only: sleeps, waits and timer periods still take real time.
namespace platform {

std::uint32_t tick_ms();     // low 32 bits of tick_ms64()
std::uint64_t tick_ms64();

void drive_clock(std::uint64_t now_ms);     // switch to (or set) driven time
void advance_clock(std::uint64_t delta_ms); // drives from the current reading if not yet driven
void use_real_clock();
bool clock_is_driven();

// Milliseconds from `earlier` to `now`, right across one wrap.
constexpr std::uint32_t elapsed_ms(std::uint32_t earlier, std::uint32_t now) { return now - earlier; }

// True once `now` has reached `deadline`, for deadlines less than 2^31 ms
// (24 days) from the reading they were computed from, right across the wrap.
constexpr bool tick_reached(std::uint32_t now, std::uint32_t deadline) {
    return static_cast<std::int32_t>(now - deadline) >= 0;
}

// Drives the clock for its lifetime, starting at `start_ms`; real time comes
// back when it ends. For tests.
class ScopedDrivenClock {
public:
    explicit ScopedDrivenClock(std::uint64_t start_ms) { drive_clock(start_ms); }
    ~ScopedDrivenClock() { use_real_clock(); }
    ScopedDrivenClock(const ScopedDrivenClock&) = delete;
    ScopedDrivenClock& operator=(const ScopedDrivenClock&) = delete;
};

}  // namespace platform
