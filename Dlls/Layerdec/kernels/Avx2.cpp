// AVX2 synthesis kernels: the portable loop with 256-bit vectors. Multiply
// and add stay separate and in the portable order, so the results are the
// same bytes.
#include <immintrin.h>

#include "SynthesisKernels.h"

namespace layerdec {
namespace {

void window_float(const float* const* rows, const float* window, float* acc) {
    __m256 sum[4];
    for (int k = 0; k < 4; ++k) sum[k] = _mm256_mul_ps(_mm256_loadu_ps(window + 8 * k), _mm256_loadu_ps(rows[0] + 8 * k));
    for (int age = 1; age < 16; ++age) {
        const float* w = window + 32 * age;
        const float* src = rows[age];
        for (int k = 0; k < 4; ++k)
            sum[k] = _mm256_add_ps(sum[k], _mm256_mul_ps(_mm256_loadu_ps(w + 8 * k), _mm256_loadu_ps(src + 8 * k)));
    }
    for (int k = 0; k < 4; ++k) _mm256_storeu_ps(acc + 8 * k, sum[k]);
}

void window_double(const double* const* rows, const double* window, double* acc) {
    __m256d sum[8];
    for (int k = 0; k < 8; ++k)
        sum[k] = _mm256_mul_pd(_mm256_loadu_pd(window + 4 * k), _mm256_loadu_pd(rows[0] + 4 * k));
    for (int age = 1; age < 16; ++age) {
        const double* w = window + 32 * age;
        const double* src = rows[age];
        for (int k = 0; k < 8; ++k)
            sum[k] = _mm256_add_pd(sum[k], _mm256_mul_pd(_mm256_loadu_pd(w + 4 * k), _mm256_loadu_pd(src + 4 * k)));
    }
    for (int k = 0; k < 8; ++k) _mm256_storeu_pd(acc + 4 * k, sum[k]);
}

void dct_float(const float* in, const float* matrix, float* out) {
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

constexpr SynthesisKernels kAvx2{"avx2", window_float, window_double, dct_float};

}  // namespace

const SynthesisKernels* avx2_synthesis_kernels() { return &kAvx2; }

}  // namespace layerdec
