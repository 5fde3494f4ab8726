#pragma once
// The 16-byte row operations of the prediction and reconstruction kernels
// on SSE2, for the files that instantiate the kernel templates: Sse2.cpp
// with the baseline instruction set, Avx2.cpp with AVX2's (the same
// operations, so the same bytes). The type has internal linkage, so each
// file's kernels stay its own whatever flags built it.
#include <emmintrin.h>

#include "PixelKernels.h"

namespace orvex::pictor::pixels {
namespace {

struct Sse2Row {
    using Row = __m128i;

    static Row load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint8_t* p, Row r) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), r); }
    static Row load16(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void clear16(std::int16_t* p) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_setzero_si128()); }

    static Row avg(Row a, Row b) { return _mm_avg_epu8(a, b); }
    // (a + b + c + d + 2) >> 2 from byte averages: avg(avg(a, b), avg(c, d))
    // is one too high exactly when a pair average rounded up ((a ^ b) or
    // (c ^ d) odd) and the outer sum is odd.
    static Row avg4(Row a, Row b, Row c, Row d) {
        const Row ab = _mm_avg_epu8(a, b);
        const Row cd = _mm_avg_epu8(c, d);
        const Row odd = _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd));
        return _mm_sub_epi8(_mm_avg_epu8(ab, cd), _mm_and_si128(odd, _mm_set1_epi8(1)));
    }

    static Row add_words(Row p, Row lo, Row hi) {
        const Row zero = _mm_setzero_si128();
        const Row plo = _mm_adds_epi16(_mm_unpacklo_epi8(p, zero), lo);
        const Row phi = _mm_adds_epi16(_mm_unpackhi_epi8(p, zero), hi);
        return _mm_packus_epi16(plo, phi);
    }
    static Row add_residual(Row p, std::int16_t* left, std::int16_t* right) {
        const Row r = add_words(p, load16(left), load16(right));
        clear16(left);
        clear16(right);
        return r;
    }
    static Row add_residual_pairs(Row p, std::int16_t* cb, std::int16_t* cr) {
        const Row b = load16(cb), r = load16(cr);
        clear16(cb);
        clear16(cr);
        return add_words(p, _mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r));
    }
    // Signed saturation to -128..127, then flipping the top bit adds 128.
    static Row bias(Row lo, Row hi) { return _mm_xor_si128(_mm_packs_epi16(lo, hi), _mm_set1_epi8(-128)); }
    static Row intra(std::int16_t* left, std::int16_t* right) {
        const Row r = bias(load16(left), load16(right));
        clear16(left);
        clear16(right);
        return r;
    }
    static Row intra_pairs(std::int16_t* cb, std::int16_t* cr) {
        const Row b = load16(cb), r = load16(cr);
        clear16(cb);
        clear16(cr);
        return bias(_mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r));
    }
};

}  // namespace
}  // namespace orvex::pictor::pixels
