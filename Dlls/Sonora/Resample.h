#pragma once
#include <cstddef>
#include <cstdint>

namespace sonora {

// 48 kHz to 32 kHz by dropping one sample frame of every three: a frame met
// at phase 0 is dropped, the others are kept; the phase (0..2) carries over
// from call to call. Works in place (out may equal in). Returns the frames
// written, never more than `frames`.
std::size_t resample_48_to_32(const std::int16_t* in, std::size_t frames, unsigned channels,
                              std::int16_t* out, unsigned& phase);

}  // namespace sonora
