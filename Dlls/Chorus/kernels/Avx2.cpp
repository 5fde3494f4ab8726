// AVX2 kernels: the transform over the AVX2 block operations, and the
// coefficient scaling and window eight samples at a time.
#include <immintrin.h>

#include <climits>

#include "Avx2Ops.h"
#include "TransformImpl.h"
#include "TransformKernels.h"

namespace chorus {

namespace {

// Eight coefficients at a time. A shift above 31 leaves the sign after the
// first step, which the rounding step turns into 0, as the portable code
// returns; groups with a shift of 0 or less (large boosts) run scalar.
void Avx2ScaleCoefficients(const std::int16_t* mant, const std::int8_t* exps, std::int32_t gain, int base, int count,
                           std::int32_t* coef) {
    const __m256i g = _mm256_set1_epi32(gain);
    const __m256i b = _mm256_set1_epi32(base - 1);
    const __m256i one = _mm256_set1_epi32(1);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i m = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mant + i)));
        const __m256i e = _mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(exps + i)));
        const __m256i shiftLess1 = _mm256_add_epi32(b, e);  // shift - 1
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_setzero_si256(), shiftLess1)) != 0) {
            for (int k = i; k < i + 8; ++k) coef[k] = ScaleCoefficient(mant[k], gain, base + exps[k]);
            continue;
        }
        const __m256i p = _mm256_mullo_epi32(m, g);
        const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srav_epi32(p, shiftLess1), one), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + i), r);
    }
    for (; i < count; ++i) coef[i] = ScaleCoefficient(mant[i], gain, base + exps[i]);
}

void Avx2InverseTransform(const std::int32_t* coef, bool shortBlocks, std::int32_t* out) {
    InverseTransformT<Avx2Ops>(coef, shortBlocks, out);
}

// (a x w + 2^29) >> 30 for eight lanes, as int32, even and odd lanes
// rounded as in ComplexMul8.
inline __m256i MulShift30x8(const std::int32_t* a, const std::int32_t* w, const Shifts8<30>& sh) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
    const __m256i vw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(va, vw), sh.round);
    const __m256i odd =
        _mm256_add_epi64(_mm256_mul_epi32(_mm256_shuffle_epi32(va, 0xF5), _mm256_shuffle_epi32(vw, 0xF5)), sh.round);
    return _mm256_blend_epi32(sh.Right(even), sh.Left(odd), 0xAA);
}

// With x = windowed + delay, the portable result sat16((sat32(4x) + 128)
// >> 8) equals sat16((x + 32) >> 6), both saturations clipping at the
// same sign; (x + 32) >> 6 is taken in 32 bits as the operands' high
// parts plus the carry out of their low six bits.
void Avx2WindowOverlap(const std::int32_t* block, std::int32_t* delay, std::int16_t* pcm) {
    const SynthesisTablesData& t = SynthesisTables();
    const Shifts8<30> sh;
    const __m256i low6 = _mm256_set1_epi32(63), half = _mm256_set1_epi32(32);
    for (int n = 0; n < 256; n += 16) {
        __m256i out[2];
        for (int h = 0; h < 2; ++h) {
            const int m = n + 8 * h;
            const __m256i w = MulShift30x8(block + m, t.window + m, sh);
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(delay + m));
            const __m256i carry = _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(w, low6), _mm256_and_si256(d, low6)), half), 6);
            out[h] = _mm256_add_epi32(_mm256_add_epi32(_mm256_srai_epi32(w, 6), _mm256_srai_epi32(d, 6)), carry);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(delay + m),
                                MulShift30x8(block + 256 + m, t.windowReversed + m, sh));
        }
        // packs works within 128-bit halves: put the halves back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm + n),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(out[0], out[1]), 0xD8));
    }
}

constexpr TransformKernels kAvx2{"avx2", Avx2ScaleCoefficients, Avx2InverseTransform, Avx2WindowOverlap};

}  // namespace

const TransformKernels* Avx2TransformKernels() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

}  // namespace chorus
