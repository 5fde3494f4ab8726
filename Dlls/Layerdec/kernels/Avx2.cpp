// AVX2 synthesis kernels: the portable loops with 256-bit vectors. Multiply
// and add stay separate and in the portable order, and min/max before the
// truncating conversion clip as the portable code does, so the results are
// the same bytes.
#include <immintrin.h>

#include "SynthesisKernels.h"
#include "WindowKernel.h"

namespace layerdec {
namespace {

void window(const float* rows, int row_stride, const float* window, std::int16_t* out) {
    const __m256 lo = _mm256_set1_ps(-32768.0f), hi = _mm256_set1_ps(32767.0f);
    for (int j = 0; j < 32; j += 2) {
        __m256 sums[2];
        for (int q = 0; q < 2; ++q) {
            const float* even = rows + (j + q) * row_stride;
            const float* odd = rows + (j + q + 32) * row_stride;
            __m256 sum = _mm256_mul_ps(_mm256_broadcast_ss(window + j + q), _mm256_loadu_ps(even));
            for (int age = 1; age < 16; ++age) {
                const float* row = ((age & 1) ? odd : even) - age;
                sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_broadcast_ss(window + 32 * age + j + q), _mm256_loadu_ps(row)));
            }
            sums[q] = sum;
        }
        const __m256i a = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(sums[0], lo), hi));
        const __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(sums[1], lo), hi));
        // packs works within 128-bit lanes: a0-3 b0-3 a4-7 b4-7, put back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * j), packed);
    }
}

constexpr SynthesisKernels kAvx2{"avx2", window, kernel::dct_block8};

}  // namespace

const SynthesisKernels* avx2_synthesis_kernels() { return &kAvx2; }

}  // namespace layerdec
