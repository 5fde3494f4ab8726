// The portable kernels: the reference every other table must match.
#include <algorithm>
#include <climits>
#include <string>

#include "CpuLevel.h"
#include "TransformImpl.h"
#include "TransformKernels.h"

namespace chorus {

namespace {

// Supplies the scalar kernels as one function table and chooses which table the process uses. The
// transform comes from the shared templates, instantiated with this struct so that their complex
// products run through the scalar loop here. Scaling and windowing stand alone, and the window
// carries state from block to block in the caller's delay array.
struct PortableOps : ScalarStages {
    static void FftStage(std::int32_t* re, std::int32_t* im, int n, int half, const std::int32_t* c,
                         const std::int32_t* s) {
        // Passing PortableOps makes the shared stage call back into the ComplexMul below for its
        // rotations.
        ScalarStages::FftStage<PortableOps>(re, im, n, half, c, s);
    }

    // count complex products (a + jb)(c + js) >> shift, rounded.
    static void ComplexMul(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* s,
                           int shift, std::int32_t* re, std::int32_t* im, int count) {
        for (int k = 0; k < count; ++k) ComplexMulScalar(a[k], b[k], c[k], s[k], shift, re[k], im[k]);
    }
};

void PortableScaleCoefficients(const std::int16_t* mant, const std::int8_t* exps, std::int32_t gain, int base,
                               int count, std::int32_t* coef) {
    for (int i = 0; i < count; ++i) coef[i] = ScaleCoefficient(mant[i], gain, base + exps[i]);
}

void PortableInverseTransform(const std::int32_t* coef, bool shortBlocks, std::int32_t* out) {
    InverseTransformT<PortableOps>(coef, shortBlocks, out);
}

// Halves round upward: with b = 2^29, a = 3 gives 2 and a = -3 gives -1.
inline std::int32_t MulShift30(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>((std::int64_t{a} * b + (std::int64_t{1} << 29)) >> 30);
}

void PortableWindowOverlap(const std::int32_t* block, std::int32_t* delay, std::int16_t* pcm) {
    const SynthesisTablesData& t = SynthesisTables();
    for (int n = 0; n < 256; ++n) {
        // Summed in 64 bits, since the sum times 4 can exceed 32. A sum of 96 becomes 384, then
        // (384 + 128) >> 8 = 2.
        const std::int64_t v = (std::int64_t{MulShift30(block[n], t.window[n])} + delay[n]) * 4;
        const std::int32_t sample = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        pcm[n] = static_cast<std::int16_t>(std::clamp<std::int64_t>((std::int64_t{sample} + 128) >> 8, -32768, 32767));
        // Must follow the read of delay[n] above, which still holds the previous block's tail.
        delay[n] = MulShift30(block[256 + n], t.windowReversed[n]);
    }
}

constexpr TransformKernels kPortable{"portable", PortableScaleCoefficients, PortableInverseTransform,
                                     PortableWindowOverlap};

}  // namespace

const TransformKernels& PortableTransformKernels() { return kPortable; }

const TransformKernels& SelectTransformKernels() {
    const platform::CpuLevel level = platform::process_cpu_level();
    // Tested first, as the last return would otherwise pick SSE2.
    if (level == platform::CpuLevel::Portable) return kPortable;
    const TransformKernels* sse2 = Sse2TransformKernels();
    // A null table falls through to the next lower level.
    if (level >= platform::CpuLevel::Avx512) {
        if (const TransformKernels* avx512 = Avx512TransformKernels()) return *avx512;
    }
    if (level >= platform::CpuLevel::Avx2) {
        if (const TransformKernels* avx2 = Avx2TransformKernels()) return *avx2;
    }
    return sse2 != nullptr ? *sse2 : kPortable;
}

}  // namespace chorus
