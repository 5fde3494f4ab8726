#pragma once
// The synthesis kernels: the A/52 inverse transform and the window/overlap
// stage, in fixed point. One table per processor group; every table gives
// the same samples as the portable one, bit for bit.
//
// InverseTransform: coef[256] (Q23, clamped to +-2^24 on entry) -> the
//   unwindowed 512-sample block at half scale, through a quarter-length
//   complex FFT with Q30 twiddles and 64-bit products. shortBlocks selects
//   the two 256-point transforms of a switched block.
// WindowOverlap: windows block[512], adds the stored delay[256] to the
//   first half to give 256 Q23 samples (x4, saturated to 32 bits), stores
//   the windowed second half as the next delay, and writes the samples as
//   16-bit PCM: (v + 128) >> 8, saturated.
#include <cstdint>

namespace chorus {

// ScaleCoefficients: coef[i] = mant[i] x gain (both Q15; the gain of a
//   coupled band takes the sign of its phase) shifted right by
//   base + exps[i] with rounding (a shift above 31 gives 0, a negative one
//   is a saturating left shift), for i < count.
struct TransformKernels {
    const char* name;
    void (*scaleCoefficients)(const std::int16_t* mant, const std::int8_t* exps, std::int32_t gain, int base, int count,
                              std::int32_t* coef);
    void (*inverseTransform)(const std::int32_t* coef, bool shortBlocks, std::int32_t* out);
    void (*windowOverlap)(const std::int32_t* block, std::int32_t* delay, std::int16_t* pcm);
};

const TransformKernels& PortableTransformKernels();
// Null when the build has no SSE2 variant (not x86-64).
const TransformKernels* Sse2TransformKernels();
// Null when the build has no AVX2 variant or the processor lacks AVX2.
const TransformKernels* Avx2TransformKernels();
// Null when the build has no AVX-512 variant or the processor lacks
// AVX-512 F, BW, DQ or VL.
const TransformKernels* Avx512TransformKernels();
// The table of the process's processor level (ORVEX_CPU_LEVEL caps it):
// the fastest this processor runs up to that level.
const TransformKernels& SelectTransformKernels();

}  // namespace chorus
