#pragma once
// The A/52 inverse transform through a quarter-length complex FFT, in fixed
// point: coefficients are Q23 (clamped to +-2^24), twiddles Q30, products
// formed in 64 bits. The result is the unwindowed 512-sample block at half
// scale; WindowOverlap applies the window and the factor of 4.
#include <cstdint>

namespace chorus {

// coef[256] -> out[512]; shortBlocks selects the two 256-point transforms.
void InverseTransform(const std::int32_t* coef, bool shortBlocks, std::int32_t* out);

// Windows block[512], adds the stored delay[256] to the first half to give
// 256 Q23 samples (saturated to 32 bits), and stores the second half as the
// next delay.
void WindowOverlap(const std::int32_t* block, std::int32_t* delay, std::int32_t* samples);

}  // namespace chorus
