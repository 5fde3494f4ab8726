// The AVX2 twin of ConvertYuvRowSse2: sixteen pixels a step, the SSE2
// routine's sums in each 128-bit lane (lane 0 pixels 0..7, lane 1 pixels
// 8..15), so every byte matches the portable routine's.
#include "YuvToRgb.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace app {

// Each step reads 32 source bytes and writes 64, with unaligned loads and stores, so neither
// buffer needs alignment. The SSE2 routine takes whatever is left over.
void ConvertYuvRowAvx2(const std::uint8_t* src, std::uint32_t* dst, int width, PackedYuv format) {
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i luma_offset = _mm256_set1_epi16(16);
    const __m256i chroma_offset = _mm256_set1_epi16(128);
    const __m256i one = _mm256_set1_epi16(1);
    // Each luma word is paired with a 1, so one multiply-add yields 298 * C + 128, rounding term
    // included.
    const __m256i luma_weights = _mm256_set1_epi32(128 << 16 | 298);
    const __m256i red_weights = _mm256_set1_epi32(409 << 16 | 0);
    // The low half goes through uint16_t so that the sign bits of -100 do not spill into the half
    // holding -208.
    const __m256i green_weights = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(-208) << 16 |
                                                                     static_cast<std::uint16_t>(-100)));
    const __m256i blue_weights = _mm256_set1_epi32(0 << 16 | 516);
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    const bool yuy2 = format == PackedYuv::Yuy2;

    int x = 0;
    for (; x + 16 <= width; x += 16, src += 32, dst += 16) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        // YUY2 has luma in the even bytes and UYVY in the odd ones; either way the chroma words
        // come out as U, V, U, V.
        const __m256i evens = _mm256_and_si256(pixels, low_bytes);
        const __m256i odds = _mm256_srli_epi16(pixels, 8);
        const __m256i luma = _mm256_sub_epi16(yuy2 ? evens : odds, luma_offset);
        const __m256i chroma = _mm256_sub_epi16(yuy2 ? odds : evens, chroma_offset);

        // A 32-bit unit holds one pair's U and V, so doubling it gives both pixels the same
        // chroma.
        const __m256i chroma_lo = _mm256_unpacklo_epi32(chroma, chroma);  // pixels 0..3 | 8..11
        const __m256i chroma_hi = _mm256_unpackhi_epi32(chroma, chroma);  // pixels 4..7 | 12..15
        const __m256i luma_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(luma, one), luma_weights);
        const __m256i luma_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(luma, one), luma_weights);

        auto channel = [&](const __m256i& weights) {
            // Sums stay in 32 bits because products such as 516 * 127 = 65532 do not fit a signed
            // word. The two saturating packs then clamp to 0..255, as the portable clip does.
            const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(luma_lo, _mm256_madd_epi16(chroma_lo, weights)), 8);
            const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(luma_hi, _mm256_madd_epi16(chroma_hi, weights)), 8);
            const __m256i words = _mm256_packs_epi32(lo, hi);
            return _mm256_packus_epi16(words, words);  // each lane: its eight pixels' bytes, twice
        };
        const __m256i red = channel(red_weights);
        const __m256i green = channel(green_weights);
        const __m256i blue = channel(blue_weights);

        // Interleaving twice puts the bytes in memory as B, G, R, 0xFF, the layout of the portable
        // routine's 32-bit value.
        const __m256i blue_green = _mm256_unpacklo_epi8(blue, green);
        const __m256i red_alpha = _mm256_unpacklo_epi8(red, alpha);
        const __m256i first = _mm256_unpacklo_epi16(blue_green, red_alpha);   // pixels 0..3 | 8..11
        const __m256i second = _mm256_unpackhi_epi16(blue_green, red_alpha);  // pixels 4..7 | 12..15
        // Unpacking works within lanes, so the pixels are out of order. 0x20 joins the two low
        // lanes into pixels 0..7, and 0x31 the two high lanes into 8..15.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8), _mm256_permute2x128_si256(first, second, 0x31));
    }
    // At most 15 pixels remain. The steps of 16 end on a pair boundary, so the tail starts with a
    // whole pair's first byte.
    if (x < width) ConvertYuvRowSse2(src, dst, width - x, format);
}

}  // namespace app
#endif
