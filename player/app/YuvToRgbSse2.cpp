// The SSE2 twin of ConvertYuvRowPortable: eight pixels a step, the same
// integer sums in 32-bit lanes (pmaddwd), so every byte matches.
#include "YuvToRgb.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace app {

void ConvertYuvRowSse2(const std::uint8_t* src, std::uint32_t* dst, int width, PackedYuv format) {
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    const __m128i luma_offset = _mm_set1_epi16(16);
    const __m128i chroma_offset = _mm_set1_epi16(128);
    const __m128i one = _mm_set1_epi16(1);
    // Pairs of 16-bit weights for pmaddwd: (C, 1) x (298, 128), (D, E) x ...
    const __m128i luma_weights = _mm_set1_epi32(128 << 16 | 298);
    const __m128i red_weights = _mm_set1_epi32(409 << 16 | 0);
    const __m128i green_weights = _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(-208) << 16 |
                                                                  static_cast<std::uint16_t>(-100)));
    const __m128i blue_weights = _mm_set1_epi32(0 << 16 | 516);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    const bool yuy2 = format == PackedYuv::Yuy2;

    int x = 0;
    for (; x + 8 <= width; x += 8, src += 16, dst += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i evens = _mm_and_si128(pixels, low_bytes);
        const __m128i odds = _mm_srli_epi16(pixels, 8);
        const __m128i luma = _mm_sub_epi16(yuy2 ? evens : odds, luma_offset);      // C0..C7
        const __m128i chroma = _mm_sub_epi16(yuy2 ? odds : evens, chroma_offset);  // D0 E0 D1 E1 D2 E2 D3 E3

        // Each pair's (D, E) for both of its pixels.
        const __m128i chroma_lo = _mm_unpacklo_epi32(chroma, chroma);  // pixels 0..3
        const __m128i chroma_hi = _mm_unpackhi_epi32(chroma, chroma);  // pixels 4..7
        const __m128i luma_lo = _mm_madd_epi16(_mm_unpacklo_epi16(luma, one), luma_weights);
        const __m128i luma_hi = _mm_madd_epi16(_mm_unpackhi_epi16(luma, one), luma_weights);

        auto channel = [&](const __m128i& weights) {
            const __m128i lo = _mm_srai_epi32(_mm_add_epi32(luma_lo, _mm_madd_epi16(chroma_lo, weights)), 8);
            const __m128i hi = _mm_srai_epi32(_mm_add_epi32(luma_hi, _mm_madd_epi16(chroma_hi, weights)), 8);
            const __m128i words = _mm_packs_epi32(lo, hi);
            return _mm_packus_epi16(words, words);  // eight bytes, clipped to 0..255
        };
        const __m128i red = channel(red_weights);
        const __m128i green = channel(green_weights);
        const __m128i blue = channel(blue_weights);

        const __m128i blue_green = _mm_unpacklo_epi8(blue, green);
        const __m128i red_alpha = _mm_unpacklo_epi8(red, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(blue_green, red_alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), _mm_unpackhi_epi16(blue_green, red_alpha));
    }
    if (x < width) ConvertYuvRowPortable(src, dst, width - x, format);
}

}  // namespace app
#endif
