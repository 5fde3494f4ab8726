// The SSE2 form of the inverse DCT: the same arithmetic as IdctPrimitives.h,
// a row at a time with 32-bit multiply-adds, then all eight columns at once.
#include <emmintrin.h>

#include "IdctPrimitives.h"
#include "PixelKernels.h"
#include "Sse2RowSums.h"

namespace orvex::pictor {
namespace {

using namespace idct;

// Multiply-add weights of one row table. Each dword of the row is an
// adjacent input pair (x0, x1), (x2, x3), (x4, x5), (x6, x7); broadcast, it
// meets one weight vector for outputs y0..y3 and one for y4..y7, whose lanes
// hold that pair's coefficients of each output. The eight products of an
// output add up in 32 bits exactly as in the portable row stage (wrapping
// alike), so the results are the same.
struct RowWeightVectors {
    alignas(16) std::int16_t low[4][8];   // [pair][output 0..3, pair member]
    alignas(16) std::int16_t high[4][8];  // [pair][output 4..7, pair member]
};

constexpr RowWeightVectors make_row_weights(int table) {
    RowWeightVectors v{};
    for (int pair = 0; pair < 4; ++pair) {
        for (int lane = 0; lane < 4; ++lane) {
            for (int member = 0; member < 2; ++member) {
                v.low[pair][2 * lane + member] = row_coefficient(table, lane, 2 * pair + member);
                v.high[pair][2 * lane + member] = row_coefficient(table, 4 + lane, 2 * pair + member);
            }
        }
    }
    return v;
}

constexpr RowWeightVectors kRowVectors[4] = {
    make_row_weights(0), make_row_weights(1), make_row_weights(2), make_row_weights(3),
};

inline __m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }

inline void row_stage_sse2(std::int16_t* row, int rowIndex) {
    const RowWeightVectors& w = kRowVectors[kRowTableOfRow[rowIndex]];
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i p01 = _mm_shuffle_epi32(x, 0x00), p23 = _mm_shuffle_epi32(x, 0x55);
    const __m128i p45 = _mm_shuffle_epi32(x, 0xAA), p67 = _mm_shuffle_epi32(x, 0xFF);
    const __m128i rounder = _mm_set1_epi32(kRowRounder);

    const __m128i low = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(p01, load(w.low[0])), _mm_madd_epi16(p23, load(w.low[1]))),
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p45, load(w.low[2])), _mm_madd_epi16(p67, load(w.low[3]))), rounder));
    const __m128i high = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(p01, load(w.high[0])), _mm_madd_epi16(p23, load(w.high[1]))),
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p45, load(w.high[2])), _mm_madd_epi16(p67, load(w.high[3]))), rounder));
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(low, kRowShift), _mm_srai_epi32(high, kRowShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), packed);
}

constexpr IdctForms kSse2Idct = {&IdctIsse, &columns_sse2, &finish_sse2};

}  // namespace

void IdctIsse(std::int16_t* block, unsigned rowMask) {
    if ((rowMask & 0xFF) == 0xFF) {
        // The common case without a test per row, so the rows interleave.
        for (int r = 0; r < 8; ++r) row_stage_sse2(block + r * 8, r);
    } else {
        for (int r = 0; r < 8; ++r) {
            if (rowMask & (1u << r)) row_stage_sse2(block + r * 8, r);
        }
    }
    columns_sse2(block);
}

namespace pixels {
const IdctForms& Sse2Idct() { return kSse2Idct; }
}  // namespace pixels

}  // namespace orvex::pictor
