// SSE2 synthesis kernels: the portable loops with 128-bit vectors. Multiply
// and add stay separate and in the portable order, and min/max before the
// truncating conversion clip as the portable code does, so the results are
// the same bytes.
#include <emmintrin.h>

#include "SynthesisKernels.h"

namespace layerdec {
namespace {

void window(const float* const* rows, const float* window, std::int16_t* pcm) {
    __m128 sum[8];
    for (int k = 0; k < 8; ++k) sum[k] = _mm_mul_ps(_mm_loadu_ps(window + 4 * k), _mm_loadu_ps(rows[0] + 4 * k));
    for (int age = 1; age < 16; ++age) {
        const float* w = window + 32 * age;
        const float* src = rows[age];
        for (int k = 0; k < 8; ++k)
            sum[k] = _mm_add_ps(sum[k], _mm_mul_ps(_mm_loadu_ps(w + 4 * k), _mm_loadu_ps(src + 4 * k)));
    }
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    for (int k = 0; k < 4; ++k) {
        const __m128i a = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(sum[2 * k], lo), hi));
        const __m128i b = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(sum[2 * k + 1], lo), hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 8 * k), _mm_packs_epi32(a, b));
    }
}

void dct(const float* in, const float* matrix, float* out) {
    __m128 sum[8];
    const __m128 x0 = _mm_set1_ps(in[0]);
    for (int k = 0; k < 8; ++k) sum[k] = _mm_mul_ps(_mm_loadu_ps(matrix + 4 * k), x0);
    for (int i = 1; i < 32; ++i) {
        const __m128 x = _mm_set1_ps(in[i]);
        const float* row = matrix + 32 * i;
        for (int k = 0; k < 8; ++k) sum[k] = _mm_add_ps(sum[k], _mm_mul_ps(_mm_loadu_ps(row + 4 * k), x));
    }
    for (int k = 0; k < 8; ++k) _mm_storeu_ps(out + 4 * k, sum[k]);
}

constexpr SynthesisKernels kSse2{"sse2", window, dct};

}  // namespace

const SynthesisKernels* sse2_synthesis_kernels() { return &kSse2; }

}  // namespace layerdec
