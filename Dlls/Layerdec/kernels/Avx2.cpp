// AVX2 synthesis kernels: the portable loops with 256-bit vectors. Multiply
// and add stay separate and in the portable order, and min/max before the
// truncating conversion clip as the portable code does, so the results are
// the same bytes.
#include <immintrin.h>

#include "SynthesisKernels.h"

namespace layerdec {
namespace {

void window(const float* const* rows, const float* window, std::int16_t* pcm) {
    __m256 sum[4];
    for (int k = 0; k < 4; ++k) sum[k] = _mm256_mul_ps(_mm256_loadu_ps(window + 8 * k), _mm256_loadu_ps(rows[0] + 8 * k));
    for (int age = 1; age < 16; ++age) {
        const float* w = window + 32 * age;
        const float* src = rows[age];
        for (int k = 0; k < 4; ++k)
            sum[k] = _mm256_add_ps(sum[k], _mm256_mul_ps(_mm256_loadu_ps(w + 8 * k), _mm256_loadu_ps(src + 8 * k)));
    }
    const __m256 lo = _mm256_set1_ps(-32768.0f), hi = _mm256_set1_ps(32767.0f);
    for (int k = 0; k < 2; ++k) {
        const __m256i a = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(sum[2 * k], lo), hi));
        const __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(sum[2 * k + 1], lo), hi));
        // packs works within 128-bit lanes: a0 b0 a1 b1, put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pcm + 16 * k), packed);
    }
}

void dct(const float* in, const float* matrix, float* out) {
    __m256 sum[4];
    const __m256 x0 = _mm256_set1_ps(in[0]);
    for (int k = 0; k < 4; ++k) sum[k] = _mm256_mul_ps(_mm256_loadu_ps(matrix + 8 * k), x0);
    for (int i = 1; i < 32; ++i) {
        const __m256 x = _mm256_set1_ps(in[i]);
        const float* row = matrix + 32 * i;
        for (int k = 0; k < 4; ++k) sum[k] = _mm256_add_ps(sum[k], _mm256_mul_ps(_mm256_loadu_ps(row + 8 * k), x));
    }
    for (int k = 0; k < 4; ++k) _mm256_storeu_ps(out + 8 * k, sum[k]);
}

constexpr SynthesisKernels kAvx2{"avx2", window, dct};

}  // namespace

const SynthesisKernels* avx2_synthesis_kernels() { return &kAvx2; }

}  // namespace layerdec
