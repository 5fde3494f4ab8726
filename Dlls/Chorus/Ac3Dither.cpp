// The dither generator's runs of levels, eight at a time with SSE2.
#include "Ac3Dither.h"

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chorus {

const std::uint16_t* DitherPowers() {
    static const auto powers = [] {
        std::array<std::uint16_t, 257> p{};
        std::uint16_t v = 1;
        for (std::uint16_t& x : p) {
            x = v;
            v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(kDitherMultiplier) * v);
        }
        return p;
    }();
    return powers.data();
}

std::int16_t FillDitherLevels(std::int16_t state, int count, std::int16_t* levels) {
    const std::uint16_t* power = DitherPowers();
#if defined(__SSE2__)
    // Lanes k = 1..8 hold state x a^k; each pass moves them on by a^8. The
    // low 16 bits of a product are the same signed or not.
    __m128i v = _mm_mullo_epi16(_mm_set1_epi16(state),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(power + 1)));
    const __m128i step = _mm_set1_epi16(static_cast<std::int16_t>(power[8]));
    const __m128i scale = _mm_set1_epi16(23170);
    const __m128i round = _mm_set1_epi32(16384);
    for (int k = 0; k < count; k += 8) {
        const __m128i lo = _mm_mullo_epi16(v, scale), hi = _mm_mulhi_epi16(v, scale);
        const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
        const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + k), _mm_packs_epi32(p0, p1));
        v = _mm_mullo_epi16(v, step);
    }
#else
    std::int16_t s = state;
    for (int k = 0; k < (count + 7) / 8 * 8; ++k) {
        s = NextDitherState(s);
        levels[k] = DitherLevel(s);
    }
#endif
    return DitherAfter(state, power[count]);
}

}  // namespace chorus
