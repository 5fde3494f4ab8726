#pragma once
// The dither generator: a 16-bit multiplicative generator, seeded with 1
// once per decoder, whose states give uniform levels in [-0.707, 0.707),
// Q15. After k steps the state is the first one times the multiplier to
// the k (mod 2^16), so that runs of levels need not wait on one another.
#include <cstdint>

namespace chorus {

inline constexpr std::int32_t kDitherMultiplier = -17547;

inline std::int16_t NextDitherState(std::int16_t state) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(state * kDitherMultiplier) & 0xFFFF);
}

inline std::int16_t DitherLevel(std::int16_t state) {
    return static_cast<std::int16_t>((state * 23170 + 16384) >> 15);
}

// The multiplier to the powers 0..256, mod 2^16.
const std::uint16_t* DitherPowers();

// The state `power` steps after `state`, `power` being the multiplier to
// that many (an entry of DitherPowers).
inline std::int16_t DitherAfter(std::int16_t state, std::uint16_t power) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(state)) * power) & 0xFFFF);
}

// Writes the levels of the `count` (at most 256) states after `state` to
// levels[0 .. count rounded up to 8) and returns the state after `count`
// steps.
std::int16_t FillDitherLevels(std::int16_t state, int count, std::int16_t* levels);

}  // namespace chorus
