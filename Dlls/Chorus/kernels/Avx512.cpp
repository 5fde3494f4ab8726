// AVX-512 kernels: eight 32 x 32 -> 64-bit products per instruction in the
// transform's rotations, sixteen samples a step in the window and the
// coefficient scaling. The bit-reversed input gather stays on AVX2, whose
// transposes are as fast. Results equal the portable kernels' bit for bit,
// for the reasons given in Avx2Ops.h.
//
// GCC 12's AVX-512 intrinsics start many results from an undefined
// register, which its own -Wuninitialized reports where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "Avx2Ops.h"
#include "CpuLevel.h"
#include "TransformImpl.h"
#include "TransformKernels.h"

namespace chorus {

namespace {

inline __m512i Load16(const std::int32_t* p) { return _mm512_loadu_si512(p); }
inline void Store16(std::int32_t* p, __m512i v) { _mm512_storeu_si512(p, v); }

constexpr __mmask16 kOddLanes = 0xAAAA;

// Rounding shifts by a count known when compiled: an even lane's result is
// the low half of its 64-bit sum shifted right, an odd lane's the same 32
// bits moved to the high half by a left shift of 32 - Shift.
template <int Shift>
struct Shifts16 {
    __m512i round = _mm512_set1_epi64(std::int64_t{1} << (Shift - 1));
    __m512i Join(__m512i even, __m512i odd) const {
        return _mm512_mask_mov_epi32(_mm512_srli_epi64(_mm512_add_epi64(even, round), Shift), kOddLanes,
                                     _mm512_slli_epi64(_mm512_add_epi64(odd, round), 32 - Shift));
    }
};

// (a + jb)(c + js) >> Shift, rounded, for sixteen points.
template <int Shift>
inline void ComplexMul16(__m512i va, __m512i vb, __m512i vc, __m512i vs, const Shifts16<Shift>& sh, __m512i& re,
                         __m512i& im) {
    const __m512i oa = _mm512_shuffle_epi32(va, _MM_PERM_DDBB), ob = _mm512_shuffle_epi32(vb, _MM_PERM_DDBB);
    const __m512i oc = _mm512_shuffle_epi32(vc, _MM_PERM_DDBB), os = _mm512_shuffle_epi32(vs, _MM_PERM_DDBB);
    const __m512i rEven = _mm512_sub_epi64(_mm512_mul_epi32(va, vc), _mm512_mul_epi32(vb, vs));
    const __m512i iEven = _mm512_add_epi64(_mm512_mul_epi32(va, vs), _mm512_mul_epi32(vb, vc));
    const __m512i rOdd = _mm512_sub_epi64(_mm512_mul_epi32(oa, oc), _mm512_mul_epi32(ob, os));
    const __m512i iOdd = _mm512_add_epi64(_mm512_mul_epi32(oa, os), _mm512_mul_epi32(ob, oc));
    re = sh.Join(rEven, rOdd);
    im = sh.Join(iEven, iOdd);
}

// Eight values at p and eight at p + 16, as one register.
inline __m512i LoadTwoOctets(const std::int32_t* p) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), 1);
}

inline void StoreTwoOctets(std::int32_t* p, __m512i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 16), _mm512_extracti64x4_epi64(v, 1));
}

// The butterfly of one radix-2 stage on sixteen points: the upper points
// rotated, then added to and subtracted from the lower ones.
struct Butterfly16 {
    __m512i lowRe, lowIm, highRe, highIm;
};

inline Butterfly16 Butterfly(__m512i lowRe, __m512i lowIm, __m512i upRe, __m512i upIm, __m512i c, __m512i s) {
    const Shifts16<30> sh;
    __m512i tr, ti;
    ComplexMul16(upRe, upIm, c, s, sh, tr, ti);
    return {_mm512_add_epi32(lowRe, tr), _mm512_add_epi32(lowIm, ti), _mm512_sub_epi32(lowRe, tr),
            _mm512_sub_epi32(lowIm, ti)};
}

struct Avx512Ops : Avx2Ops {
    // The first two stages, four quads per register; the twiddle j's sign
    // flips are masked subtractions.
    static void FirstStages(std::int32_t* re, std::int32_t* im, int n) {
        constexpr __mmask16 kReMinus = 0x6666;  // lanes 1 and 2 of each quad
        constexpr __mmask16 kImMinus = 0xCCCC;  // lanes 2 and 3
        constexpr __mmask16 kOdd = kOddLanes;
        for (int i = 0; i < n; i += 16) {
            const __m512i P = Load16(re + i), Q = Load16(im + i);
            const __m512i Ps = _mm512_shuffle_epi32(P, _MM_PERM_CDAB), Qs = _mm512_shuffle_epi32(Q, _MM_PERM_CDAB);
            // [ar, br, cr, dr] and [ai, bi, ci, di] per quad.
            const __m512i A = _mm512_mask_sub_epi32(_mm512_add_epi32(P, Ps), kOdd, Ps, P);
            const __m512i B = _mm512_mask_sub_epi32(_mm512_add_epi32(Q, Qs), kOdd, Qs, Q);
            const __m512i Alo = _mm512_shuffle_epi32(A, _MM_PERM_BABA), Ahi = _mm512_shuffle_epi32(A, _MM_PERM_DCDC);
            const __m512i Blo = _mm512_shuffle_epi32(B, _MM_PERM_BABA), Bhi = _mm512_shuffle_epi32(B, _MM_PERM_DCDC);
            const __m512i X = _mm512_mask_mov_epi32(Ahi, kOdd, Bhi);  // [cr, di, cr, di]
            const __m512i Y = _mm512_mask_mov_epi32(Bhi, kOdd, Ahi);  // [ci, dr, ci, dr]
            Store16(re + i, _mm512_mask_sub_epi32(_mm512_add_epi32(Alo, X), kReMinus, Alo, X));
            Store16(im + i, _mm512_mask_sub_epi32(_mm512_add_epi32(Blo, Y), kImMinus, Blo, Y));
        }
    }

    static void FftStage(std::int32_t* re, std::int32_t* im, int n, int half, const std::int32_t* c,
                         const std::int32_t* s) {
        if (half == 4) {
            Avx2Ops::FftStage(re, im, n, half, c, s);
            return;
        }
        if (half == 8) {
            // Two groups of sixteen points per pass, the eight twiddles in
            // both halves of the register.
            const __m512i vc = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)));
            const __m512i vs = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
            for (int i = 0; i < n; i += 32) {
                const Butterfly16 b = Butterfly(LoadTwoOctets(re + i), LoadTwoOctets(im + i),
                                                LoadTwoOctets(re + i + 8), LoadTwoOctets(im + i + 8), vc, vs);
                StoreTwoOctets(re + i, b.lowRe);
                StoreTwoOctets(im + i, b.lowIm);
                StoreTwoOctets(re + i + 8, b.highRe);
                StoreTwoOctets(im + i + 8, b.highIm);
            }
            return;
        }
        for (int i = 0; i < n; i += 2 * half) {
            std::int32_t* r0 = re + i;
            std::int32_t* i0 = im + i;
            for (int k = 0; k < half; k += 16) {
                const Butterfly16 b = Butterfly(Load16(r0 + k), Load16(i0 + k), Load16(r0 + half + k),
                                                Load16(i0 + half + k), Load16(c + k), Load16(s + k));
                Store16(r0 + k, b.lowRe);
                Store16(i0 + k, b.lowIm);
                Store16(r0 + half + k, b.highRe);
                Store16(i0 + half + k, b.highIm);
            }
        }
    }

    template <int Shift>
    static void ComplexMulRun16(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c,
                                const std::int32_t* s, std::int32_t* re, std::int32_t* im, int count) {
        const Shifts16<Shift> sh;
        for (int k = 0; k < count; k += 16) {
            __m512i r, i;
            ComplexMul16(Load16(a + k), Load16(b + k), Load16(c + k), Load16(s + k), sh, r, i);
            Store16(re + k, r);
            Store16(im + k, i);
        }
    }

    // The twiddles: 128 or 64 points, shifted by 31 (before the FFT) or 30
    // (after it).
    static void ComplexMul(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* s,
                           int shift, std::int32_t* re, std::int32_t* im, int count) {
        if (count % 16 != 0 || (shift != 30 && shift != 31)) {
            Avx2Ops::ComplexMul(a, b, c, s, shift, re, im, count);
            return;
        }
        if (shift == 31) ComplexMulRun16<31>(a, b, c, s, re, im, count);
        else ComplexMulRun16<30>(a, b, c, s, re, im, count);
    }
};

// Sixteen coefficients at a time, as the AVX2 kernel does eight.
void Avx512ScaleCoefficients(const std::int16_t* mant, const std::int8_t* exps, std::int32_t gain, int base,
                             int count, std::int32_t* coef) {
    const __m512i g = _mm512_set1_epi32(gain);
    const __m512i b = _mm512_set1_epi32(base - 1);
    const __m512i one = _mm512_set1_epi32(1);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i m = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mant + i)));
        const __m512i e = _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(exps + i)));
        const __m512i shiftLess1 = _mm512_add_epi32(b, e);
        if (_mm512_cmplt_epi32_mask(shiftLess1, _mm512_setzero_si512()) != 0) {
            for (int k = i; k < i + 16; ++k) coef[k] = ScaleCoefficient(mant[k], gain, base + exps[k]);
            continue;
        }
        const __m512i p = _mm512_mullo_epi32(m, g);
        Store16(coef + i, _mm512_srai_epi32(_mm512_add_epi32(_mm512_srav_epi32(p, shiftLess1), one), 1));
    }
    for (; i < count; ++i) coef[i] = ScaleCoefficient(mant[i], gain, base + exps[i]);
}

void Avx512InverseTransform(const std::int32_t* coef, bool shortBlocks, std::int32_t* out) {
    InverseTransformT<Avx512Ops>(coef, shortBlocks, out);
}

// (a x w + 2^29) >> 30 for sixteen lanes.
inline __m512i MulShift30x16(const std::int32_t* a, const std::int32_t* w) {
    const Shifts16<30> sh;
    const __m512i va = Load16(a), vw = Load16(w);
    const __m512i even = _mm512_mul_epi32(va, vw);
    const __m512i odd =
        _mm512_mul_epi32(_mm512_shuffle_epi32(va, _MM_PERM_DDBB), _mm512_shuffle_epi32(vw, _MM_PERM_DDBB));
    return sh.Join(even, odd);
}

// As the AVX2 window: sat16((x + 32) >> 6) with x = windowed + delay, the
// sum taken as high parts plus the carry of the low six bits.
void Avx512WindowOverlap(const std::int32_t* block, std::int32_t* delay, std::int16_t* pcm) {
    const SynthesisTablesData& t = SynthesisTables();
    const __m512i low6 = _mm512_set1_epi32(63), half = _mm512_set1_epi32(32);
    // packs works within 128-bit lanes: this puts the quads back in order.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    for (int n = 0; n < 256; n += 32) {
        __m512i out[2];
        for (int h = 0; h < 2; ++h) {
            const int m = n + 16 * h;
            const __m512i w = MulShift30x16(block + m, t.window + m);
            const __m512i d = Load16(delay + m);
            const __m512i carry = _mm512_srai_epi32(
                _mm512_add_epi32(_mm512_add_epi32(_mm512_and_si512(w, low6), _mm512_and_si512(d, low6)), half), 6);
            out[h] = _mm512_add_epi32(_mm512_add_epi32(_mm512_srai_epi32(w, 6), _mm512_srai_epi32(d, 6)), carry);
            Store16(delay + m, MulShift30x16(block + 256 + m, t.windowReversed + m));
        }
        _mm512_storeu_si512(pcm + n, _mm512_permutexvar_epi64(order, _mm512_packs_epi32(out[0], out[1])));
    }
}

constexpr TransformKernels kAvx512{"avx512", Avx512ScaleCoefficients, Avx512InverseTransform, Avx512WindowOverlap};

}  // namespace

const TransformKernels* Avx512TransformKernels() {
    return platform::detected_cpu_level() >= platform::CpuLevel::Avx512 ? &kAvx512 : nullptr;
}

}  // namespace chorus
