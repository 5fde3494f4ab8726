// The packers on AVX2, thirty-two pixels a step with sixteen- and
// eight-pixel tails (widths are multiples of 8), for groups 1, 2 and 3 and
// the weave table where the processor has AVX2. The same bytes as the SSE2
// twin: byte averages and saturating offsets do not depend on the width of
// the register.
#include <immintrin.h>

#include "PackLoops.h"

namespace orvex::pictor::pack {
namespace {

struct Avx2Row {
    struct Offsets {
        __m256i luma, cb, cr;
    };
    // The 8-byte vectors repeat across the 32 bytes, keeping Cb on the even
    // and Cr on the odd chroma bytes.
    static Offsets prepare(const PictureOffsets& o) {
        return {_mm256_set1_epi64x(static_cast<long long>(o.luma)), _mm256_set1_epi64x(static_cast<long long>(o.cb)),
                _mm256_set1_epi64x(static_cast<long long>(o.cr))};
    }

    template <bool Add>
    static __m256i offset(__m256i v, __m256i by) {
        if constexpr (Add) {
            return _mm256_adds_epu8(v, by);
        } else {
            return _mm256_subs_epu8(v, by);
        }
    }

    // Luma and chroma of 32 pixels (16 or 8 in the low part), averaged and
    // offset. The offsets repeat every 8 bytes, so they apply the same
    // whatever part of a register the pixels sit in.
    template <int Signs, bool AvgLuma, bool AvgChroma, class Load>
    static void pixels(__m256i& y, __m256i& c, Load load, const std::uint8_t* lumaA, const std::uint8_t* lumaB,
                       const std::uint8_t* chromaA, const std::uint8_t* chromaB, const Offsets& o) {
        y = load(lumaA);
        if constexpr (AvgLuma) y = _mm256_avg_epu8(y, load(lumaB));
        c = load(chromaA);
        if constexpr (AvgChroma) c = _mm256_avg_epu8(c, load(chromaB));
        y = offset<(Signs & 4) != 0>(y, o.luma);
        c = offset<(Signs & 2) != 0>(c, o.cb);
        c = offset<(Signs & 1) != 0>(c, o.cr);
    }

    template <bool Uyvy>
    static void interleave(__m256i y, __m256i c, __m256i& lo, __m256i& hi) {
        // Quadwords 0 2 | 1 3: the in-lane unpacks then give pixels 0-15 in
        // `lo` and 16-31 in `hi`, in order.
        y = _mm256_permute4x64_epi64(y, 0xD8);
        c = _mm256_permute4x64_epi64(c, 0xD8);
        lo = Uyvy ? _mm256_unpacklo_epi8(c, y) : _mm256_unpacklo_epi8(y, c);
        hi = Uyvy ? _mm256_unpackhi_epi8(c, y) : _mm256_unpackhi_epi8(y, c);
    }

    template <bool Uyvy, int Signs, bool AvgLuma, bool AvgChroma>
    static void row(std::uint8_t* dst, const std::uint8_t* lumaA, const std::uint8_t* lumaB,
                    const std::uint8_t* chromaA, const std::uint8_t* chromaB, std::uint32_t width,
                    const Offsets& o) {
        const auto load32 = [](const std::uint8_t* p) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        };
        const auto load16 = [](const std::uint8_t* p) {
            return _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        };
        const auto load8 = [](const std::uint8_t* p) {
            return _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        };
        std::uint32_t i = 0;
        __m256i y, c, lo, hi;
        for (; i + 32 <= width; i += 32) {
            pixels<Signs, AvgLuma, AvgChroma>(y, c, load32, lumaA + i, AvgLuma ? lumaB + i : nullptr, chromaA + i,
                                              AvgChroma ? chromaB + i : nullptr, o);
            interleave<Uyvy>(y, c, lo, hi);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), lo);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i + 32), hi);
        }
        if (i + 16 <= width) {
            pixels<Signs, AvgLuma, AvgChroma>(y, c, load16, lumaA + i, AvgLuma ? lumaB + i : nullptr, chromaA + i,
                                              AvgChroma ? chromaB + i : nullptr, o);
            interleave<Uyvy>(y, c, lo, hi);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), lo);
            i += 16;
        }
        if (i < width) {
            pixels<Signs, AvgLuma, AvgChroma>(y, c, load8, lumaA + i, AvgLuma ? lumaB + i : nullptr, chromaA + i,
                                              AvgChroma ? chromaB + i : nullptr, o);
            interleave<Uyvy>(y, c, lo, hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm256_castsi256_si128(lo));
        }
    }
};

}  // namespace

const PackFamilies& Avx2Packers() {
    static const PackFamilies families = FamilyBuilder<Avx2Row>::build();
    return families;
}

}  // namespace orvex::pictor::pack
