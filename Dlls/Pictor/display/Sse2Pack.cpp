// Groups 1, 2 and 3 and the weave table: the packers on SSE2, sixteen pixels
// a step with an eight-pixel tail (widths are multiples of 8). Every x86-64
// processor has SSE2, so the byte average (PAVGB) is always there; the
// 3DNow! group runs these routines too.
#include <emmintrin.h>

#include "PackLoops.h"

namespace orvex::pictor::pack {
namespace {

struct Sse2Row {
    struct Offsets {
        __m128i luma, cb, cr;
    };
    // The 8-byte vectors repeat across the 16 bytes, keeping Cb on the even
    // and Cr on the odd chroma bytes.
    static Offsets prepare(const PictureOffsets& o) {
        return {_mm_set1_epi64x(static_cast<long long>(o.luma)), _mm_set1_epi64x(static_cast<long long>(o.cb)),
                _mm_set1_epi64x(static_cast<long long>(o.cr))};
    }

    template <bool Add>
    static __m128i offset(__m128i v, __m128i by) {
        if constexpr (Add) {
            return _mm_adds_epu8(v, by);
        } else {
            return _mm_subs_epu8(v, by);
        }
    }

    // Luma and chroma of 16 pixels (or 8 in the low half), averaged and
    // offset.
    template <int Signs, bool AvgLuma, bool AvgChroma, class Load>
    static void pixels(__m128i& y, __m128i& c, Load load, const std::uint8_t* lumaA, const std::uint8_t* lumaB,
                       const std::uint8_t* chromaA, const std::uint8_t* chromaB, const Offsets& o) {
        y = load(lumaA);
        if constexpr (AvgLuma) y = _mm_avg_epu8(y, load(lumaB));
        c = load(chromaA);
        if constexpr (AvgChroma) c = _mm_avg_epu8(c, load(chromaB));
        y = offset<(Signs & 4) != 0>(y, o.luma);
        // The Cb vector is 0 on Cr bytes and the Cr vector 0 on Cb bytes, so
        // each chroma byte takes exactly one offset.
        c = offset<(Signs & 2) != 0>(c, o.cb);
        c = offset<(Signs & 1) != 0>(c, o.cr);
    }

    template <bool Uyvy, int Signs, bool AvgLuma, bool AvgChroma>
    static void row(std::uint8_t* dst, const std::uint8_t* lumaA, const std::uint8_t* lumaB,
                    const std::uint8_t* chromaA, const std::uint8_t* chromaB, std::uint32_t width,
                    const Offsets& o) {
        const auto load16 = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const auto load8 = [](const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
        std::uint32_t i = 0;
        __m128i y, c;
        for (; i + 16 <= width; i += 16) {
            pixels<Signs, AvgLuma, AvgChroma>(y, c, load16, lumaA + i, AvgLuma ? lumaB + i : nullptr, chromaA + i,
                                              AvgChroma ? chromaB + i : nullptr, o);
            const __m128i lo = Uyvy ? _mm_unpacklo_epi8(c, y) : _mm_unpacklo_epi8(y, c);
            const __m128i hi = Uyvy ? _mm_unpackhi_epi8(c, y) : _mm_unpackhi_epi8(y, c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), hi);
        }
        if (i < width) {
            pixels<Signs, AvgLuma, AvgChroma>(y, c, load8, lumaA + i, AvgLuma ? lumaB + i : nullptr, chromaA + i,
                                              AvgChroma ? chromaB + i : nullptr, o);
            const __m128i lo = Uyvy ? _mm_unpacklo_epi8(c, y) : _mm_unpacklo_epi8(y, c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), lo);
        }
    }
};

}  // namespace

const PackFamilies& Sse2Packers() {
    static const PackFamilies families = FamilyBuilder<Sse2Row>::build();
    return families;
}

}  // namespace orvex::pictor::pack
