#pragma once
// The row and column stages, the end of a fused transform and the
// accumulation of the fused row stage on SSE2: for files compiled with their own SSE2 flags
// only (the SSE2 inverse DCT and the SSE2 block decoders).
#include <emmintrin.h>
#ifdef __SSSE3__
#include <tmmintrin.h>
#endif

#include "IdctPrimitives.h"

// Files built for AVX2 processors define PICTOR_SIMD_FLAVOUR as avx2 before
// including this: every routine here then has a name of its own in them, so
// no copy built with AVX2 instructions can stand in for the baseline one.
#ifndef PICTOR_SIMD_FLAVOUR
#define PICTOR_SIMD_FLAVOUR sse2
#endif

namespace orvex::pictor::idct {
inline namespace PICTOR_SIMD_FLAVOUR {

// The row basis with a zero after every value: one multiply-add of 16-bit
// pairs then gives four 32-bit products (the upper half of each 32-bit copy
// of the value meets a zero).
struct RowBasisPairs {
    alignas(16) std::int16_t w[64][16];
};
constexpr RowBasisPairs make_row_basis_pairs() {
    RowBasisPairs p{};
    for (int n = 0; n < 64; ++n)
        for (int x = 0; x < 8; ++x) p.w[n][2 * x] = kRowBasis.w[n][x];
    return p;
}
inline constexpr RowBasisPairs kRowBasisPairs = make_row_basis_pairs();

// Multiply-add weights of one row table. Each dword of the row is an
// adjacent input pair (x0, x1), (x2, x3), (x4, x5), (x6, x7); broadcast, it
// meets one weight vector for outputs y0..y3 and one for y4..y7, whose lanes
// hold that pair's coefficients of each output. The eight products of an
// output add up in 32 bits exactly as in the portable row stage (wrapping
// alike), so the results are the same.
struct RowWeightVectors {
    alignas(16) std::int16_t low[4][8];   // [pair][output 0..3, pair member]
    alignas(16) std::int16_t high[4][8];  // [pair][output 4..7, pair member]
};

constexpr RowWeightVectors make_row_weights(int table) {
    RowWeightVectors v{};
    for (int pair = 0; pair < 4; ++pair) {
        for (int lane = 0; lane < 4; ++lane) {
            for (int member = 0; member < 2; ++member) {
                v.low[pair][2 * lane + member] = row_coefficient(table, lane, 2 * pair + member);
                v.high[pair][2 * lane + member] = row_coefficient(table, 4 + lane, 2 * pair + member);
            }
        }
    }
    return v;
}

inline constexpr RowWeightVectors kRowVectors[4] = {
    make_row_weights(0), make_row_weights(1), make_row_weights(2), make_row_weights(3),
};

// Row stage of row rowIndex of a block, in place on its 8 values.
inline void row_stage_sse2(std::int16_t* row, int rowIndex) {
    const RowWeightVectors& w = kRowVectors[kRowTableOfRow[rowIndex]];
    auto weights = [](const std::int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i p01 = _mm_shuffle_epi32(x, 0x00), p23 = _mm_shuffle_epi32(x, 0x55);
    const __m128i p45 = _mm_shuffle_epi32(x, 0xAA), p67 = _mm_shuffle_epi32(x, 0xFF);
    const __m128i rounder = _mm_set1_epi32(kRowRounder);

    const __m128i low = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(p01, weights(w.low[0])), _mm_madd_epi16(p23, weights(w.low[1]))),
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p45, weights(w.low[2])), _mm_madd_epi16(p67, weights(w.low[3]))),
                      rounder));
    const __m128i high = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(p01, weights(w.high[0])), _mm_madd_epi16(p23, weights(w.high[1]))),
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p45, weights(w.high[2])), _mm_madd_epi16(p67, weights(w.high[3]))),
                      rounder));
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(low, kRowShift), _mm_srai_epi32(high, kRowShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), packed);
}

// (x * c + 32768) >> 16: the high half plus the rounding bit of the low half.
inline __m128i mul_round(__m128i x, __m128i c) {
    return _mm_add_epi16(_mm_mulhi_epi16(x, c), _mm_srli_epi16(_mm_mullo_epi16(x, c), 15));
}

// The same product for an even constant c, given c / 2 (cHalf): where the
// build has SSSE3 (the AVX2 builds), one rounding multiply, whose
// ((x * c / 2 >> 14) + 1) >> 1 equals (x * c + 32768) >> 16 for every x.
#ifdef __SSSE3__
inline __m128i mul_round_even(__m128i x, __m128i cHalf) { return _mm_mulhrs_epi16(x, cHalf); }
#else
inline __m128i mul_round_even(__m128i x, __m128i cHalf) { return mul_round(x, _mm_add_epi16(cHalf, cHalf)); }
#endif
static_assert(kTan1 % 2 == 0 && kTan2 % 2 == 0 && kTan3m1 % 2 == 0, "the tangent constants are even");

// The final division by 64 with ties to even, as descale.
inline __m128i descale_sse2(__m128i t) {
    const __m128i one = _mm_set1_epi16(1);
    return _mm_srai_epi16(_mm_adds_epi16(t, _mm_and_si128(_mm_srai_epi16(t, kColumnShift), one)), kColumnShift);
}

// Column stage from the rows in `in` to `out` (which may be the same).
inline void columns_sse2_to(const std::int16_t* in, std::int16_t* block) {
    auto row = [in](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r * 8)); };
    auto put = [block](int r, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + r * 8), descale_sse2(v));
    };
    const __m128i t1 = _mm_set1_epi16(kTan1 / 2), t2 = _mm_set1_epi16(kTan2 / 2);
    const __m128i t3 = _mm_set1_epi16(kTan3m1 / 2), c4 = _mm_set1_epi16(kCos4m1);
    const __m128i x0 = row(0), x1 = row(1), x2 = row(2), x3 = row(3);
    const __m128i x4 = row(4), x5 = row(5), x6 = row(6), x7 = row(7);

    const __m128i s = _mm_adds_epi16(x0, _mm_set1_epi16(kColumnRounder));
    const __m128i e0 = _mm_adds_epi16(s, x4), e1 = _mm_subs_epi16(s, x4);
    const __m128i u = _mm_adds_epi16(x2, mul_round_even(x6, t2)), u2 = _mm_subs_epi16(mul_round_even(x2, t2), x6);
    const __m128i v = _mm_adds_epi16(x1, mul_round_even(x7, t1)), v2 = _mm_subs_epi16(mul_round_even(x1, t1), x7);
    const __m128i w = _mm_adds_epi16(_mm_adds_epi16(x3, x5), mul_round_even(x5, t3));
    const __m128i w2 = _mm_subs_epi16(_mm_adds_epi16(x3, mul_round_even(x3, t3)), x5);
    const __m128i A = _mm_adds_epi16(e0, u), B = _mm_subs_epi16(e0, u);
    const __m128i E = _mm_adds_epi16(e1, u2), F = _mm_subs_epi16(e1, u2);
    const __m128i P = _mm_adds_epi16(v, w), Q = _mm_subs_epi16(v, w);
    const __m128i R = _mm_subs_epi16(v2, w2), S = _mm_adds_epi16(v2, w2);
    const __m128i qs = _mm_adds_epi16(Q, S), qd = _mm_subs_epi16(Q, S);
    const __m128i C = _mm_adds_epi16(qs, mul_round(qs, c4)), D = _mm_adds_epi16(qd, mul_round(qd, c4));

    put(0, _mm_adds_epi16(A, P));
    put(7, _mm_subs_epi16(A, P));
    put(3, _mm_adds_epi16(B, R));
    put(4, _mm_subs_epi16(B, R));
    put(1, _mm_adds_epi16(E, C));
    put(6, _mm_subs_epi16(E, C));
    put(2, _mm_adds_epi16(F, D));
    put(5, _mm_subs_epi16(F, D));
}

inline void columns_sse2(std::int16_t* block) { columns_sse2_to(block, block); }

// The whole transform of a block in place: the rows in rowMask, then all
// eight columns at once.
inline void transform_sse2(std::int16_t* block, unsigned rowMask) {
    if ((rowMask & 0xFF) == 0xFF) {
        // The common case without a test per row, so the rows interleave.
        for (int r = 0; r < 8; ++r) row_stage_sse2(block + r * 8, r);
    } else {
        for (int r = 0; r < 8; ++r) {
            if (rowMask & (1u << r)) row_stage_sse2(block + r * 8, r);
        }
    }
    columns_sse2(block);
}

// Eight 32-bit row sums rounded and packed to 16 bits.
inline __m128i round_row_sse2(const std::int32_t* sums) {
    const __m128i round = _mm_set1_epi32(kRowRounder);
    const __m128i* a = reinterpret_cast<const __m128i*>(sums);
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(a), round), kRowShift);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(a + 1), round), kRowShift);
    return _mm_packs_epi32(lo, hi);
}

inline void finish_sse2(const std::int32_t* sums, unsigned rowMask, std::int16_t* out) {
    if (rowMask == 1) {
        // Only row 0: every output of a column equals its first value.
        const __m128i y = descale_sse2(_mm_adds_epi16(round_row_sse2(sums), _mm_set1_epi16(kColumnRounder)));
        for (int r = 0; r < 8; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), y);
        return;
    }
    alignas(16) std::int16_t rows[64];
    for (int v = 0; v < 8; ++v) {
        const __m128i r = (rowMask >> v) & 1 ? round_row_sse2(sums + v * 8) : _mm_setzero_si128();
        _mm_store_si128(reinterpret_cast<__m128i*>(rows + v * 8), r);
    }
    columns_sse2_to(rows, out);
}

struct Sse2RowSums {
    // Sixteen vector stores: the string store the compiler makes of a
    // zeroing loop has a start-up cost that outweighs 256 bytes, so the
    // zero is hidden from it.
    static void clear(std::int32_t* sums) {
        __m128i zero = _mm_setzero_si128();
        __asm__("" : "+x"(zero));
        for (int k = 0; k < 64; k += 4) _mm_store_si128(reinterpret_cast<__m128i*>(sums + k), zero);
    }
    // Same sums as PortableRowSums::add; the sums are 16-byte aligned.
    static void add(std::int32_t* sums, int n, int value) {
        const __m128i* pairs = reinterpret_cast<const __m128i*>(kRowBasisPairs.w[n]);
        const __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(value), 0);
        __m128i* r = reinterpret_cast<__m128i*>(sums + (n & ~7));
        _mm_store_si128(r, _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(pairs), v), _mm_load_si128(r)));
        _mm_store_si128(r + 1, _mm_add_epi32(_mm_madd_epi16(_mm_load_si128(pairs + 1), v), _mm_load_si128(r + 1)));
    }
    static void finish(const std::int32_t* sums, unsigned rowMask, std::int16_t* out) { finish_sse2(sums, rowMask, out); }
};

}  // namespace PICTOR_SIMD_FLAVOUR
}  // namespace orvex::pictor::idct
