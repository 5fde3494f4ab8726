// SSE2 synthesis kernels: the portable loops with 128-bit vectors. Multiply
// and add stay separate and in the portable order, and min/max before the
// truncating conversion clip as the portable code does, so the results are
// the same bytes.
#include <emmintrin.h>

#include "SynthesisKernels.h"
#include "ImdctKernel.h"
#include "WindowKernel.h"

namespace layerdec {
namespace {

// rows[r] holds output j0 + r of slots 0-7; writes them slot-major to
// out[s * 32 + j0 + r].
inline void transpose_store(const __m128i* rows, std::int16_t* out) {
    const __m128i a0 = _mm_unpacklo_epi16(rows[0], rows[1]), a1 = _mm_unpackhi_epi16(rows[0], rows[1]);
    const __m128i a2 = _mm_unpacklo_epi16(rows[2], rows[3]), a3 = _mm_unpackhi_epi16(rows[2], rows[3]);
    const __m128i a4 = _mm_unpacklo_epi16(rows[4], rows[5]), a5 = _mm_unpackhi_epi16(rows[4], rows[5]);
    const __m128i a6 = _mm_unpacklo_epi16(rows[6], rows[7]), a7 = _mm_unpackhi_epi16(rows[6], rows[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i slots[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                              _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                              _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (int s = 0; s < 8; ++s) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * s), slots[s]);
}

void window(const float* rows, int row_stride, const float* window, std::int16_t* out) {
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    __m128i block[8];
    for (int j = 0; j < 32; ++j) {
        const float* even = rows + j * row_stride;
        const float* odd = rows + (j + 32) * row_stride;
        __m128 w = _mm_set1_ps(window[j]);
        __m128 sum0 = _mm_mul_ps(w, _mm_loadu_ps(even));
        __m128 sum1 = _mm_mul_ps(w, _mm_loadu_ps(even + 4));
        for (int age = 1; age < 16; ++age) {
            const float* row = ((age & 1) ? odd : even) - age;
            w = _mm_set1_ps(window[32 * age + j]);
            sum0 = _mm_add_ps(sum0, _mm_mul_ps(w, _mm_loadu_ps(row)));
            sum1 = _mm_add_ps(sum1, _mm_mul_ps(w, _mm_loadu_ps(row + 4)));
        }
        const __m128i a = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(sum0, lo), hi));
        const __m128i b = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(sum1, lo), hi));
        block[j & 7] = _mm_packs_epi32(a, b);
        if ((j & 7) == 7) transpose_store(block, out + (j - 7));
    }
}

void imdct_long(const ImdctConstants& t, const float* xr, const float* window, float* overlap, float* slots,
                int slot_stride, int end_sb) {
    for (int sb = 0; sb < end_sb; sb += 4)
        kernel::imdct_long_lanes<kernel::Lanes4, 4>(t, xr, window, overlap, slots, slot_stride, sb);
}

constexpr SynthesisKernels kSse2{"sse2", window, kernel::synthesis_vectors8, imdct_long, kernel::requantise_run};

}  // namespace

const SynthesisKernels* sse2_synthesis_kernels() { return &kSse2; }

}  // namespace layerdec
