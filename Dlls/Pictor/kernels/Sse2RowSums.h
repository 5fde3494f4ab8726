#pragma once
// The accumulation of the fused row stage on SSE2: for files compiled with
// their own SSE2 flags only.
#include <emmintrin.h>

#include "IdctPrimitives.h"

namespace orvex::pictor::idct {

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
};

}  // namespace orvex::pictor::idct
