#pragma once
// The accumulation of the fused row stage with 256-bit vectors: one
// multiply-add and one add a coefficient instead of two each. For files
// compiled with AVX2 flags only (the AVX2 block decoders); the sums are the
// same 32-bit sums as Sse2RowSums and PortableRowSums give.
#include <immintrin.h>

#include "Sse2RowSums.h"

namespace orvex::pictor::idct {
inline namespace PICTOR_SIMD_FLAVOUR {

// kRowBasisPairs on a 32-byte boundary: one row of pairs is one vector.
struct alignas(32) RowBasisPairsWide {
    std::int16_t w[64][16];
};
constexpr RowBasisPairsWide make_row_basis_pairs_wide() {
    RowBasisPairsWide p{};
    for (int n = 0; n < 64; ++n)
        for (int k = 0; k < 16; ++k) p.w[n][k] = kRowBasisPairs.w[n][k];
    return p;
}
inline constexpr RowBasisPairsWide kRowBasisPairsWide = make_row_basis_pairs_wide();

struct Avx2RowSums {
    // The sums are 32-byte aligned.
    static void clear(std::int32_t* sums) {
        __m256i zero = _mm256_setzero_si256();
        __asm__("" : "+x"(zero));  // no string store (see Sse2RowSums::clear)
        for (int k = 0; k < 64; k += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(sums + k), zero);
    }
    static void add(std::int32_t* sums, int n, int value) {
        const __m256i pairs = _mm256_load_si256(reinterpret_cast<const __m256i*>(kRowBasisPairsWide.w[n]));
        __m256i* r = reinterpret_cast<__m256i*>(sums + (n & ~7));
        _mm256_store_si256(r, _mm256_add_epi32(_mm256_madd_epi16(pairs, _mm256_set1_epi32(value)), _mm256_load_si256(r)));
    }
    // With every row: two rows rounded and packed a vector at a time, then
    // the column stage; otherwise as finish_sse2. The sums are 32-byte
    // aligned.
    static void finish(const std::int32_t* sums, unsigned rowMask, std::int16_t* out) {
        if ((rowMask & 0xFF) != 0xFF) {
            finish_sse2(sums, rowMask, out);
            return;
        }
        const __m256i round = _mm256_set1_epi32(kRowRounder);
        auto row = [&](int v) {
            return _mm256_srai_epi32(_mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(sums + 8 * v)), round),
                                     kRowShift);
        };
        alignas(32) std::int16_t rows[64];
        for (int v = 0; v < 8; v += 2) {
            // The pack works per 128-bit half: the quadwords come out as
            // row v 0-3, row v+1 0-3, row v 4-7, row v+1 4-7.
            const __m256i packed = _mm256_packs_epi32(row(v), row(v + 1));
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows + 8 * v), _mm256_permute4x64_epi64(packed, 0xD8));
        }
        columns_sse2_to(rows, out);
    }

    // Two blocks with every row at once: each vector holds a row of block
    // a in its low half and the same row of block b in its high half, and
    // the column stage is columns_sse2_to's, lane for lane.
    static void finish_pair(const std::int32_t* a, std::int16_t* outA, const std::int32_t* b, std::int16_t* outB) {
        const __m256i round = _mm256_set1_epi32(kRowRounder);
        auto sums = [&](const std::int32_t* block, int v) {
            return _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(block + 8 * v)), round), kRowShift);
        };
        // The pack works per 128-bit half: the quadwords come out as a 0-3,
        // b 0-3, a 4-7, b 4-7.
        auto row = [&](int v) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(sums(a, v), sums(b, v)), 0xD8); };
        const __m256i x0 = row(0), x1 = row(1), x2 = row(2), x3 = row(3);
        const __m256i x4 = row(4), x5 = row(5), x6 = row(6), x7 = row(7);

        auto mul_round_even = [](__m256i x, __m256i cHalf) { return _mm256_mulhrs_epi16(x, cHalf); };
        auto mul_round = [](__m256i x, __m256i c) {
            return _mm256_add_epi16(_mm256_mulhi_epi16(x, c), _mm256_srli_epi16(_mm256_mullo_epi16(x, c), 15));
        };
        const __m256i t1 = _mm256_set1_epi16(kTan1 / 2), t2 = _mm256_set1_epi16(kTan2 / 2);
        const __m256i t3 = _mm256_set1_epi16(kTan3m1 / 2), c4 = _mm256_set1_epi16(kCos4m1);
        const __m256i s = _mm256_adds_epi16(x0, _mm256_set1_epi16(kColumnRounder));
        const __m256i e0 = _mm256_adds_epi16(s, x4), e1 = _mm256_subs_epi16(s, x4);
        const __m256i u = _mm256_adds_epi16(x2, mul_round_even(x6, t2));
        const __m256i u2 = _mm256_subs_epi16(mul_round_even(x2, t2), x6);
        const __m256i v = _mm256_adds_epi16(x1, mul_round_even(x7, t1));
        const __m256i v2 = _mm256_subs_epi16(mul_round_even(x1, t1), x7);
        const __m256i w = _mm256_adds_epi16(_mm256_adds_epi16(x3, x5), mul_round_even(x5, t3));
        const __m256i w2 = _mm256_subs_epi16(_mm256_adds_epi16(x3, mul_round_even(x3, t3)), x5);
        const __m256i A = _mm256_adds_epi16(e0, u), B = _mm256_subs_epi16(e0, u);
        const __m256i E = _mm256_adds_epi16(e1, u2), F = _mm256_subs_epi16(e1, u2);
        const __m256i P = _mm256_adds_epi16(v, w), Q = _mm256_subs_epi16(v, w);
        const __m256i R = _mm256_subs_epi16(v2, w2), S = _mm256_adds_epi16(v2, w2);
        const __m256i qs = _mm256_adds_epi16(Q, S), qd = _mm256_subs_epi16(Q, S);
        const __m256i C = _mm256_adds_epi16(qs, mul_round(qs, c4)), D = _mm256_adds_epi16(qd, mul_round(qd, c4));

        const __m256i one = _mm256_set1_epi16(1);
        auto put = [&](int r, __m256i t) {
            // The final division by 64 with ties to even, as descale_sse2.
            const __m256i y = _mm256_srai_epi16(
                _mm256_adds_epi16(t, _mm256_and_si256(_mm256_srai_epi16(t, kColumnShift), one)), kColumnShift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + 8 * r), _mm256_castsi256_si128(y));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + 8 * r), _mm256_extracti128_si256(y, 1));
        };
        put(0, _mm256_adds_epi16(A, P));
        put(7, _mm256_subs_epi16(A, P));
        put(3, _mm256_adds_epi16(B, R));
        put(4, _mm256_subs_epi16(B, R));
        put(1, _mm256_adds_epi16(E, C));
        put(6, _mm256_subs_epi16(E, C));
        put(2, _mm256_adds_epi16(F, D));
        put(5, _mm256_subs_epi16(F, D));
    }
};

}  // namespace PICTOR_SIMD_FLAVOUR
}  // namespace orvex::pictor::idct
