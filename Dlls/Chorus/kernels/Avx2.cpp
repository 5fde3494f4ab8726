// AVX2 kernels: four 32 x 32 -> 64-bit products per instruction. Each
// result equals the portable kernels' bit for bit: the 64-bit sums are the
// same, and the low 32 bits of a logical right shift by at most 32 equal
// those of the arithmetic shift the portable code does.
#include <immintrin.h>

#include <climits>

#include "TransformImpl.h"
#include "TransformKernels.h"

namespace chorus {

namespace {

inline __m256i Load4(const std::int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The low 32 bits of each 64-bit lane, as four int32.
inline __m128i Low32(__m256i v) {
    const __m256i idx = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, idx));
}

struct Avx2Ops {
    static void ComplexMul(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* s,
                           int shift, std::int32_t* re, std::int32_t* im, int count) {
        const __m256i round = _mm256_set1_epi64x(std::int64_t{1} << (shift - 1));
        const __m128i count64 = _mm_cvtsi32_si128(shift);
        for (int k = 0; k < count; k += 4) {
            const __m256i va = Load4(a + k), vb = Load4(b + k), vc = Load4(c + k), vs = Load4(s + k);
            const __m256i r = _mm256_sub_epi64(_mm256_mul_epi32(va, vc), _mm256_mul_epi32(vb, vs));
            const __m256i i = _mm256_add_epi64(_mm256_mul_epi32(va, vs), _mm256_mul_epi32(vb, vc));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(re + k),
                             Low32(_mm256_srl_epi64(_mm256_add_epi64(r, round), count64)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(im + k),
                             Low32(_mm256_srl_epi64(_mm256_add_epi64(i, round), count64)));
        }
    }
};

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

// (a x w + 2^29) >> 30 for four lanes, as int32.
inline __m128i MulShift30x4(const std::int32_t* a, const std::int32_t* w) {
    const __m256i round = _mm256_set1_epi64x(std::int64_t{1} << 29);
    return Low32(_mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(Load4(a), Load4(w)), round), 30));
}

void Avx2WindowOverlap(const std::int32_t* block, std::int32_t* delay, std::int32_t* samples) {
    const SynthesisTablesData& t = SynthesisTables();
    const __m256i lo = _mm256_set1_epi64x(INT32_MIN), hi = _mm256_set1_epi64x(INT32_MAX);
    for (int n = 0; n < 256; n += 4) {
        const __m256i windowed = _mm256_cvtepi32_epi64(MulShift30x4(block + n, t.window + n));
        __m256i v = _mm256_slli_epi64(_mm256_add_epi64(windowed, Load4(delay + n)), 2);
        v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
        v = _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + n), Low32(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(delay + n), MulShift30x4(block + 256 + n, t.windowReversed + n));
    }
}

constexpr TransformKernels kAvx2{"avx2", Avx2ScaleCoefficients, Avx2InverseTransform, Avx2WindowOverlap};

}  // namespace

const TransformKernels* Avx2TransformKernels() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
}

}  // namespace chorus
