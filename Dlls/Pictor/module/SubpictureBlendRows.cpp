#include "SubpictureBlendRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex::pictor {

namespace {

inline std::uint8_t Mix(std::uint32_t picture, std::uint32_t colour, std::uint32_t k) {
    return static_cast<std::uint8_t>((picture * (16 - k) + colour * k) >> 4);
}

#if defined(__SSE2__)

// (picture * (16 - k) + colour * k) >> 4 on eight 16-bit lanes, written as
// (picture * 16 + (colour - picture) * k) >> 4: every partial sum stays in
// 0..4080, so the lanes never overflow.
inline __m128i Mix16(__m128i picture, __m128i colour, __m128i k) {
    const __m128i scaled = _mm_slli_epi16(picture, 4);
    return _mm_srli_epi16(_mm_add_epi16(scaled, _mm_mullo_epi16(_mm_sub_epi16(colour, picture), k)), 4);
}

// The low 16 bits of each 32-bit lane, sign-extended so that packing keeps
// them whole.
inline __m128i Low16(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// Sixteen pixels (eight pairs) at a time; the rest as the portable routine.
void BlendRowSse2(std::uint8_t* out, const std::uint8_t* luma, const std::uint8_t* chroma,
                  const std::uint8_t* contrast, const std::uint32_t* colour, std::uint32_t pairs, bool uyvy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i lowByte16 = _mm_set1_epi16(0xFF);
    std::uint32_t done = 0;
    for (; done + 8 <= pairs; done += 8) {
        const std::size_t px = 2 * static_cast<std::size_t>(done);
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(contrast + px));
        // Sixteen transparent pixels (most of a menu or a text line) leave
        // the surface as it is.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(k, zero)) == 0xFFFF) continue;
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + px));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + px));
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + px));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + px + 4));
        const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + px + 8));
        const __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + px + 12));

        // Luma: each pixel by its own weight.
        const __m128i colourY0 = _mm_packs_epi32(_mm_and_si128(w0, lowByte), _mm_and_si128(w1, lowByte));
        const __m128i colourY1 = _mm_packs_epi32(_mm_and_si128(w2, lowByte), _mm_and_si128(w3, lowByte));
        const __m128i kLo = _mm_unpacklo_epi8(k, zero), kHi = _mm_unpackhi_epi8(k, zero);
        const __m128i mixedY = _mm_packus_epi16(Mix16(_mm_unpacklo_epi8(y, zero), colourY0, kLo),
                                                Mix16(_mm_unpackhi_epi8(y, zero), colourY1, kHi));

        // Chroma: Cb | Cr << 8 of the even pixels, in pair order, and the even
        // pixels' weights twice each.
        auto evenCbCr = [](__m128i a, __m128i b) {
            const __m128i sa = _mm_shuffle_epi32(_mm_srli_epi32(a, 8), _MM_SHUFFLE(3, 1, 2, 0));
            const __m128i sb = _mm_shuffle_epi32(_mm_srli_epi32(b, 8), _MM_SHUFFLE(3, 1, 2, 0));
            return _mm_unpacklo_epi64(sa, sb);  // words of pixels 0, 2, 4, 6
        };
        const __m128i cbcr = _mm_packs_epi32(Low16(evenCbCr(w0, w1)), Low16(evenCbCr(w2, w3)));
        const __m128i kEven = _mm_and_si128(k, lowByte16);  // k0, k2, ... as 16-bit lanes
        const __m128i kChromaLo = _mm_unpacklo_epi16(kEven, kEven), kChromaHi = _mm_unpackhi_epi16(kEven, kEven);
        const __m128i mixedC = _mm_packus_epi16(
            Mix16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(cbcr, zero), kChromaLo),
            Mix16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(cbcr, zero), kChromaHi));

        // Drawn bytes: a luma byte where its pixel's weight is not 0, a chroma
        // byte where its pair's even weight is not 0.
        const __m128i drawY = _mm_xor_si128(_mm_cmpeq_epi8(k, zero), _mm_set1_epi8(-1));
        const __m128i kChroma = _mm_packus_epi16(kChromaLo, kChromaHi);
        const __m128i drawC = _mm_xor_si128(_mm_cmpeq_epi8(kChroma, zero), _mm_set1_epi8(-1));

        __m128i bytesLo, bytesHi, maskLo, maskHi;
        if (uyvy) {
            bytesLo = _mm_unpacklo_epi8(mixedC, mixedY), bytesHi = _mm_unpackhi_epi8(mixedC, mixedY);
            maskLo = _mm_unpacklo_epi8(drawC, drawY), maskHi = _mm_unpackhi_epi8(drawC, drawY);
        } else {
            bytesLo = _mm_unpacklo_epi8(mixedY, mixedC), bytesHi = _mm_unpackhi_epi8(mixedY, mixedC);
            maskLo = _mm_unpacklo_epi8(drawY, drawC), maskHi = _mm_unpackhi_epi8(drawY, drawC);
        }
        __m128i* dst = reinterpret_cast<__m128i*>(out + 2 * px);
        const __m128i oldLo = _mm_loadu_si128(dst), oldHi = _mm_loadu_si128(dst + 1);
        _mm_storeu_si128(dst, _mm_or_si128(_mm_and_si128(maskLo, bytesLo), _mm_andnot_si128(maskLo, oldLo)));
        _mm_storeu_si128(dst + 1, _mm_or_si128(_mm_and_si128(maskHi, bytesHi), _mm_andnot_si128(maskHi, oldHi)));
    }
    if (done < pairs) {
        const std::size_t px = 2 * static_cast<std::size_t>(done);
        BlendRowPortable(out + 2 * px, luma + px, chroma + px, contrast + px, colour + px, pairs - done, uyvy);
    }
}

#endif

}  // namespace

void BlendRowPortable(std::uint8_t* out, const std::uint8_t* luma, const std::uint8_t* chroma,
                      const std::uint8_t* contrast, const std::uint32_t* colour, std::uint32_t pairs, bool uyvy) {
    const std::uint32_t yAt = uyvy ? 1 : 0, cAt = uyvy ? 0 : 1;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::size_t x = 2 * static_cast<std::size_t>(i);
        std::uint8_t* q = out + 2 * x;
        if (const std::uint32_t k0 = contrast[x]; k0 != 0) {
            const std::uint32_t c0 = colour[x];
            q[yAt] = Mix(luma[x], c0 & 0xFF, k0);
            q[cAt] = Mix(chroma[x], (c0 >> 8) & 0xFF, k0);
            q[cAt + 2] = Mix(chroma[x + 1], (c0 >> 16) & 0xFF, k0);
        }
        if (const std::uint32_t k1 = contrast[x + 1]; k1 != 0) q[yAt + 2] = Mix(luma[x + 1], colour[x + 1] & 0xFF, k1);
    }
}

BlendRowFn BlendRowOfGroup(ProcessorGroup group) {
#if defined(__SSE2__)
    if (group != 0) return &BlendRowSse2;
#else
    (void)group;
#endif
    return &BlendRowPortable;
}

BlendRowFn BlendRow() {
    static const BlendRowFn chosen = BlendRowOfGroup(SelectProcessorGroup());
    return chosen;
}

}  // namespace orvex::pictor
