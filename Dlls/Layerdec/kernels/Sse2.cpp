// SSE2 synthesis kernels: the portable loops with 128-bit vectors. Multiply
// and add stay separate and in the portable order, and min/max before the
// truncating conversion clip as the portable code does, so the results are
// the same bytes.
#include <emmintrin.h>

#include "SynthesisKernels.h"
#include "ImdctKernel.h"
#include "WindowKernel.h"
#include "TransposeStore.h"

namespace layerdec {
namespace {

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
