#pragma once
#include <cstdint>
// The portable definitions of the synthesis kernels (the reference the
// SIMD variants must match byte for byte). Included only by the kernel files.
namespace layerdec::kernel {

// Clipped to the 16-bit range, then truncated toward zero. The comparisons
// are written the way SSE min/max behave, so NaN becomes -32768 in every
// variant.
inline std::int16_t clip_to_pcm16(float x) {
    x = x > -32768.0f ? x : -32768.0f;
    x = x < 32767.0f ? x : 32767.0f;
    return static_cast<std::int16_t>(static_cast<int>(x));
}

inline void window_sum(const float* const* rows, const float* window, std::int16_t* pcm) {
    float sum[32];
    for (int j = 0; j < 32; ++j) sum[j] = window[j] * rows[0][j];
    for (int age = 1; age < 16; ++age) {
        const float* w = window + 32 * age;
        const float* src = rows[age];
        for (int j = 0; j < 32; ++j) sum[j] = sum[j] + w[j] * src[j];
    }
    for (int j = 0; j < 32; ++j) pcm[j] = clip_to_pcm16(sum[j]);
}

inline void dct32(const float* in, const float* matrix, float* out) {
    float sum[32];
    for (int m = 0; m < 32; ++m) sum[m] = matrix[m] * in[0];
    for (int k = 1; k < 32; ++k) {
        const float* row = matrix + 32 * k;
        const float x = in[k];
        for (int m = 0; m < 32; ++m) sum[m] = sum[m] + row[m] * x;
    }
    for (int m = 0; m < 32; ++m) out[m] = sum[m];
}

}  // namespace layerdec::kernel
