// SSE2 kernels, for every x86-64 processor. SSE2 multiplies only unsigned
// 32-bit lanes into 64 bits; the signed product is that minus 2^32 times
// the other factor for each negative factor. Results equal the portable
// kernels' bit for bit: the 64-bit sums are the same, and the low 32 bits
// of a logical right shift by at most 32 equal those of the arithmetic one.
#include <emmintrin.h>

#include "TransformImpl.h"
#include "TransformKernels.h"

namespace chorus {

namespace {

// Signed 64-bit products of lanes 0 and 2.
inline __m128i MulEven(__m128i a, __m128i b) {
    const __m128i p = _mm_mul_epu32(a, b);
    const __m128i fix =
        _mm_add_epi32(_mm_and_si128(_mm_srai_epi32(a, 31), b), _mm_and_si128(_mm_srai_epi32(b, 31), a));
    return _mm_sub_epi64(p, _mm_slli_epi64(fix, 32));
}

inline __m128i Odd(__m128i v) { return _mm_shuffle_epi32(v, 0xF5); }

inline __m128i Load(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Rounds 64-bit sums by `shift` (1..32) into 32-bit lanes: the even sums
// keep the result in their low halves after a right shift, the odd ones in
// their high halves after a left shift by 32 - shift.
struct Rounding {
    __m128i round, right, left, lowMask;
    explicit Rounding(int shift)
        : round(_mm_set1_epi64x(std::int64_t{1} << (shift - 1))),
          right(_mm_cvtsi32_si128(shift)),
          left(_mm_cvtsi32_si128(32 - shift)),
          lowMask(_mm_set_epi32(0, -1, 0, -1)) {}
    __m128i Join(__m128i even, __m128i odd) const {
        const __m128i e = _mm_srl_epi64(_mm_add_epi64(even, round), right);
        const __m128i o = _mm_sll_epi64(_mm_add_epi64(odd, round), left);
        return _mm_or_si128(_mm_and_si128(e, lowMask), _mm_andnot_si128(lowMask, o));
    }
};

struct Sse2Ops : ScalarStages {
    static void FftStage(std::int32_t* re, std::int32_t* im, int n, int half, const std::int32_t* c,
                         const std::int32_t* s) {
        ScalarStages::FftStage<Sse2Ops>(re, im, n, half, c, s);
    }

    static void ComplexMul(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* s,
                           int shift, std::int32_t* re, std::int32_t* im, int count) {
        const Rounding r(shift);
        for (int k = 0; k < count; k += 4) {
            const __m128i va = Load(a + k), vb = Load(b + k), vc = Load(c + k), vs = Load(s + k);
            const __m128i oa = Odd(va), ob = Odd(vb), oc = Odd(vc), os = Odd(vs);
            const __m128i reEven = _mm_sub_epi64(MulEven(va, vc), MulEven(vb, vs));
            const __m128i reOdd = _mm_sub_epi64(MulEven(oa, oc), MulEven(ob, os));
            const __m128i imEven = _mm_add_epi64(MulEven(va, vs), MulEven(vb, vc));
            const __m128i imOdd = _mm_add_epi64(MulEven(oa, os), MulEven(ob, oc));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(re + k), r.Join(reEven, reOdd));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(im + k), r.Join(imEven, imOdd));
        }
    }
};

void Sse2ScaleCoefficients(const std::int16_t* mant, const std::int8_t* exps, std::int32_t gain, int base, int count,
                           std::int32_t* coef) {
    // SSE2 has no per-lane shifts: the scalar form, as the portable kernel.
    for (int i = 0; i < count; ++i) coef[i] = ScaleCoefficient(mant[i], gain, base + exps[i]);
}

void Sse2InverseTransform(const std::int32_t* coef, bool shortBlocks, std::int32_t* out) {
    InverseTransformT<Sse2Ops>(coef, shortBlocks, out);
}

// (a x w + 2^29) >> 30 for four lanes, as int32.
inline __m128i MulShift30x4(const std::int32_t* a, const std::int32_t* w, const Rounding& r) {
    const __m128i va = Load(a), vw = Load(w);
    return r.Join(MulEven(va, vw), MulEven(Odd(va), Odd(vw)));
}

// With x = windowed + delay, the portable result sat16((sat32(4x) + 128)
// >> 8) equals sat16((x + 32) >> 6), both saturations clipping at the
// same sign; (x + 32) >> 6 is taken in 32 bits as the sum of the two
// operands' high parts and the carry out of their low six bits.
void Sse2WindowOverlap(const std::int32_t* block, std::int32_t* delay, std::int16_t* pcm) {
    const SynthesisTablesData& t = SynthesisTables();
    const Rounding r(30);
    const __m128i low6 = _mm_set1_epi32(63), half = _mm_set1_epi32(32);
    for (int n = 0; n < 256; n += 8) {
        __m128i out[2];
        for (int h = 0; h < 2; ++h) {
            const int m = n + 4 * h;
            const __m128i w = MulShift30x4(block + m, t.window + m, r);
            const __m128i d = Load(delay + m);
            const __m128i carry = _mm_srai_epi32(
                _mm_add_epi32(_mm_add_epi32(_mm_and_si128(w, low6), _mm_and_si128(d, low6)), half), 6);
            out[h] = _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(w, 6), _mm_srai_epi32(d, 6)), carry);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(delay + m),
                             MulShift30x4(block + 256 + m, t.windowReversed + m, r));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + n), _mm_packs_epi32(out[0], out[1]));
    }
}

constexpr TransformKernels kSse2{"sse2", Sse2ScaleCoefficients, Sse2InverseTransform, Sse2WindowOverlap};

}  // namespace

const TransformKernels* Sse2TransformKernels() { return &kSse2; }

}  // namespace chorus
