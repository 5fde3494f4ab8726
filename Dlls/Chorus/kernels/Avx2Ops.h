#pragma once
// The AVX2 transform's block operations: four 32 x 32 -> 64-bit products
// per instruction. Each result equals the portable kernels' bit for bit:
// the 64-bit sums are the same, and the low 32 bits of a logical right
// shift by at most 32 equal those of the arithmetic shift the portable code
// does. Internal linkage: included by the files built for AVX2 and above.
#include <immintrin.h>

#include "TransformImpl.h"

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

// (a + jb)(c + js) >> shift, rounded, for four points: the real parts
// in re, the imaginary parts in im.
inline void ComplexMul4(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* s,
                        __m256i round, __m128i shift, __m128i& re, __m128i& im) {
    const __m256i va = Load4(a), vb = Load4(b), vc = Load4(c), vs = Load4(s);
    const __m256i r = _mm256_sub_epi64(_mm256_mul_epi32(va, vc), _mm256_mul_epi32(vb, vs));
    const __m256i i = _mm256_add_epi64(_mm256_mul_epi32(va, vs), _mm256_mul_epi32(vb, vc));
    re = Low32(_mm256_srl_epi64(_mm256_add_epi64(r, round), shift));
    im = Low32(_mm256_srl_epi64(_mm256_add_epi64(i, round), shift));
}

// The same for eight points in 32-bit lanes: the even points multiply in
// place, the odd ones after a shuffle. An even result is the low half of
// its 64-bit sum shifted right by `shift`; an odd one is the same 32 bits,
// which a left shift by 32 - shift puts in the high half. A blend joins
// them.
// Shifts known when compiled take the immediate forms.
template <int Shift>
struct Shifts8 {
    __m256i round = _mm256_set1_epi64x(std::int64_t{1} << (Shift - 1));
    static __m256i Right(__m256i v) { return _mm256_srli_epi64(v, Shift); }
    static __m256i Left(__m256i v) { return _mm256_slli_epi64(v, 32 - Shift); }
};

struct VariableShifts8 {
    __m256i round;
    __m128i right, left;
    explicit VariableShifts8(int shift)
        : round(_mm256_set1_epi64x(std::int64_t{1} << (shift - 1))),
          right(_mm_cvtsi32_si128(shift)),
          left(_mm_cvtsi32_si128(32 - shift)) {}
    __m256i Right(__m256i v) const { return _mm256_srl_epi64(v, right); }
    __m256i Left(__m256i v) const { return _mm256_sll_epi64(v, left); }
};

template <class Shifts>
inline void ComplexMul8(__m256i va, __m256i vb, __m256i vc, __m256i vs, const Shifts& sh, __m256i& re,
                        __m256i& im) {
    const __m256i oa = _mm256_shuffle_epi32(va, 0xF5), ob = _mm256_shuffle_epi32(vb, 0xF5);
    const __m256i oc = _mm256_shuffle_epi32(vc, 0xF5), os = _mm256_shuffle_epi32(vs, 0xF5);
    const __m256i rEven = _mm256_sub_epi64(_mm256_mul_epi32(va, vc), _mm256_mul_epi32(vb, vs));
    const __m256i iEven = _mm256_add_epi64(_mm256_mul_epi32(va, vs), _mm256_mul_epi32(vb, vc));
    const __m256i rOdd = _mm256_sub_epi64(_mm256_mul_epi32(oa, oc), _mm256_mul_epi32(ob, os));
    const __m256i iOdd = _mm256_add_epi64(_mm256_mul_epi32(oa, os), _mm256_mul_epi32(ob, oc));
    re = _mm256_blend_epi32(sh.Right(_mm256_add_epi64(rEven, sh.round)), sh.Left(_mm256_add_epi64(rOdd, sh.round)),
                            0xAA);
    im = _mm256_blend_epi32(sh.Right(_mm256_add_epi64(iEven, sh.round)), sh.Left(_mm256_add_epi64(iOdd, sh.round)),
                            0xAA);
}

inline __m256i Load8(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

template <class Shifts>
inline void ComplexMul8(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* s,
                        const Shifts& sh, __m256i& re, __m256i& im) {
    ComplexMul8(Load8(a), Load8(b), Load8(c), Load8(s), sh, re, im);
}

// Four values at p and four at p + 8, as one register.
inline __m256i LoadTwoQuads(const std::int32_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
}

inline void StoreTwoQuads(std::int32_t* p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8), _mm256_extracti128_si256(v, 1));
}

struct Avx2Ops {
    // Scalar loads, then the clamp eight at a time: vpgatherdd measured
    // slower than plain loads (7% of the whole decode on an AMD EPYC).
    static void GatherInput(const std::int32_t* X, const std::int32_t* index, int count, std::int32_t* out) {
        const __m256i lo = _mm256_set1_epi32(-kInputLimit), hi = _mm256_set1_epi32(kInputLimit);
        for (int k = 0; k < count; ++k) out[k] = X[index[k]];
        for (int k = 0; k < count; k += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_min_epi32(_mm256_max_epi32(v, lo), hi));
        }
    }

    // The long transform's inputs: the even and the (reversed) odd
    // coefficients split apart eight at a time, then each put in
    // bit-reversed order. With k = 8u + v, rev(k) = 16 rev3(v) + rev4(u):
    // seen as 8 rows of 16, row rev3(v) of the split coefficients
    // transposed gives the output rows, row rev4(c) taking column c.
    static void GatherLong(const std::int32_t* X, std::int32_t* a, std::int32_t* b) {
        alignas(32) std::int32_t even[128], odd[128];
        const __m256i lo = _mm256_set1_epi32(-kInputLimit), hi = _mm256_set1_epi32(kInputLimit);
        const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        for (int m = 0; m < 16; ++m) {
            const __m256i p0 =
                _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(X + 16 * m)), split);
            const __m256i p1 = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(X + 16 * m + 8)), split);
            const __m256i e = _mm256_permute2x128_si256(p0, p1, 0x20);
            const __m256i o = _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(p0, p1, 0x31), reverse);
            _mm256_store_si256(reinterpret_cast<__m256i*>(even + 8 * m), _mm256_min_epi32(_mm256_max_epi32(e, lo), hi));
            _mm256_store_si256(reinterpret_cast<__m256i*>(odd + 120 - 8 * m),
                               _mm256_min_epi32(_mm256_max_epi32(o, lo), hi));
        }
        BitReverse(odd, a);
        BitReverse(even, b);
    }

    // out[k] = in[rev(k)] for 128 values, rev reversing 7 bits.
    static void BitReverse(const std::int32_t* in, std::int32_t* out) {
        static constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        static constexpr int kRev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        for (int half = 0; half < 2; ++half) {
            __m256i r[8];
            for (int v = 0; v < 8; ++v)
                r[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(in + 16 * kRev3[v] + 8 * half));
            Transpose8x8(r);
            for (int c = 0; c < 8; ++c)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * kRev4[8 * half + c]), r[c]);
        }
    }

    static void Transpose8x8(__m256i* r) {
        const __m256i a0 = _mm256_unpacklo_epi32(r[0], r[1]), a1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const __m256i a2 = _mm256_unpacklo_epi32(r[2], r[3]), a3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const __m256i a4 = _mm256_unpacklo_epi32(r[4], r[5]), a5 = _mm256_unpackhi_epi32(r[4], r[5]);
        const __m256i a6 = _mm256_unpacklo_epi32(r[6], r[7]), a7 = _mm256_unpackhi_epi32(r[6], r[7]);
        const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
        const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
        const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
        const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
        r[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
        r[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
        r[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
        r[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
        r[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
        r[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
        r[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
        r[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
    }

    // The first two stages, two quads per register: the pair sums and
    // differences, then the quad's halves combined with the twiddle j as
    // sign flips.
    static void FirstStages(std::int32_t* re, std::int32_t* im, int n) {
        const __m256i reSigns = _mm256_setr_epi32(1, -1, -1, 1, 1, -1, -1, 1);
        const __m256i imSigns = _mm256_setr_epi32(1, 1, -1, -1, 1, 1, -1, -1);
        for (int i = 0; i < n; i += 8) {
            const __m256i P = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(re + i));
            const __m256i Q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(im + i));
            const __m256i Ps = _mm256_shuffle_epi32(P, 0xB1), Qs = _mm256_shuffle_epi32(Q, 0xB1);
            // [ar, br, cr, dr] and [ai, bi, ci, di] per quad.
            const __m256i A = _mm256_blend_epi32(_mm256_add_epi32(P, Ps), _mm256_sub_epi32(Ps, P), 0xAA);
            const __m256i B = _mm256_blend_epi32(_mm256_add_epi32(Q, Qs), _mm256_sub_epi32(Qs, Q), 0xAA);
            const __m256i Alo = _mm256_shuffle_epi32(A, 0x44), Ahi = _mm256_shuffle_epi32(A, 0xEE);
            const __m256i Blo = _mm256_shuffle_epi32(B, 0x44), Bhi = _mm256_shuffle_epi32(B, 0xEE);
            const __m256i X = _mm256_blend_epi32(Ahi, Bhi, 0xAA);  // [cr, di, cr, di]
            const __m256i Y = _mm256_blend_epi32(Bhi, Ahi, 0xAA);  // [ci, dr, ci, dr]
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(re + i), _mm256_add_epi32(Alo, _mm256_sign_epi32(X, reSigns)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(im + i), _mm256_add_epi32(Blo, _mm256_sign_epi32(Y, imSigns)));
        }
    }

    // The radix-2 stage with the rotation kept in registers.
    static void FftStage(std::int32_t* re, std::int32_t* im, int n, int half, const std::int32_t* c,
                         const std::int32_t* s) {
        if (half >= 8) {
            const Shifts8<30> sh;
            for (int i = 0; i < n; i += 2 * half) {
                std::int32_t* r0 = re + i;
                std::int32_t* i0 = im + i;
                for (int k = 0; k < half; k += 8) {
                    __m256i tr, ti;
                    ComplexMul8(r0 + half + k, i0 + half + k, c + k, s + k, sh, tr, ti);
                    const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + k));
                    const __m256i vi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(i0 + k));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r0 + half + k), _mm256_sub_epi32(vr, tr));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(i0 + half + k), _mm256_sub_epi32(vi, ti));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r0 + k), _mm256_add_epi32(vr, tr));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(i0 + k), _mm256_add_epi32(vi, ti));
                }
            }
            return;
        }
        // half 4: two groups of eight points per pass, the four twiddles in
        // both halves of the register.
        const Shifts8<30> sh;
        const __m256i vc = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
        const __m256i vs = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        for (int i = 0; i < n; i += 16) {
            __m256i tr, ti;
            ComplexMul8(LoadTwoQuads(re + i + 4), LoadTwoQuads(im + i + 4), vc, vs, sh, tr, ti);
            const __m256i vr = LoadTwoQuads(re + i), vi = LoadTwoQuads(im + i);
            StoreTwoQuads(re + i + 4, _mm256_sub_epi32(vr, tr));
            StoreTwoQuads(im + i + 4, _mm256_sub_epi32(vi, ti));
            StoreTwoQuads(re + i, _mm256_add_epi32(vr, tr));
            StoreTwoQuads(im + i, _mm256_add_epi32(vi, ti));
        }
    }

    // Products eight at a time while eight remain; returns how many.
    template <class Shifts>
    static int ComplexMulRun(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c,
                             const std::int32_t* s, const Shifts& sh, std::int32_t* re, std::int32_t* im, int count) {
        int k = 0;
        for (; k + 8 <= count; k += 8) {
            __m256i r, i;
            ComplexMul8(a + k, b + k, c + k, s + k, sh, r, i);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(re + k), r);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(im + k), i);
        }
        return k;
    }

    static void ComplexMul(const std::int32_t* a, const std::int32_t* b, const std::int32_t* c, const std::int32_t* s,
                           int shift, std::int32_t* re, std::int32_t* im, int count) {
        // The pre-twiddles shift by 31, the post-twiddles by 30.
        int k = 0;
        if (shift == 31) k = ComplexMulRun(a, b, c, s, Shifts8<31>{}, re, im, count);
        else if (shift == 30) k = ComplexMulRun(a, b, c, s, Shifts8<30>{}, re, im, count);
        else k = ComplexMulRun(a, b, c, s, VariableShifts8(shift), re, im, count);
        const __m256i round = _mm256_set1_epi64x(std::int64_t{1} << (shift - 1));
        const __m128i count64 = _mm_cvtsi32_si128(shift);
        for (; k < count; k += 4) {
            __m128i r, i;
            ComplexMul4(a + k, b + k, c + k, s + k, round, count64, r, i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(re + k), r);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(im + k), i);
        }
    }
};

}  // namespace
}  // namespace chorus
