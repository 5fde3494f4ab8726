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
};

}  // namespace PICTOR_SIMD_FLAVOUR
}  // namespace orvex::pictor::idct
