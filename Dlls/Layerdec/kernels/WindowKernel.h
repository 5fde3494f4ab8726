#pragma once
#include <cstdint>
#include <cstring>
// The portable definitions of the synthesis kernels (the reference the
// SIMD variants must match byte for byte). Included only by the kernel
// files; each gets its own copy (anonymous namespace), compiled for its own
// target.
namespace layerdec::kernel {
namespace {

// Clipped to the 16-bit range, then truncated toward zero. The comparisons
// are written the way SSE min/max behave, so NaN becomes -32768 in every
// variant.
inline std::int16_t clip_to_pcm16(float x) {
    x = x > -32768.0f ? x : -32768.0f;
    x = x < 32767.0f ? x : 32767.0f;
    return static_cast<std::int16_t>(static_cast<int>(x));
}

// Eight time slots: out[s * 32 + j] = the sum over age 0-15 of window[age][j] x
// rows[j + 32 (age & 1)][s - age], accumulated age by age, clipped.
inline void window_block8(const float* rows, int row_stride, const float* window, std::int16_t* out) {
    for (int j = 0; j < 32; ++j) {
        for (int s = 0; s < 8; ++s) {
            float sum = window[j] * rows[j * row_stride + s];
            for (int age = 1; age < 16; ++age) {
                const float* row = rows + (j + ((age & 1) ? 32 : 0)) * row_stride;
                sum = sum + window[32 * age + j] * row[s - age];
            }
            out[s * 32 + j] = clip_to_pcm16(sum);
        }
    }
}

inline void requantise_run(const float* powers, const int* values, float gain, float* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = powers[values[i]] * gain;
}

// Eight lanes of float (one lane per time slot); GCC and Clang split it
// into as many registers as the target has.
using Lanes8 = float __attribute__((vector_size(32)));

// out[m] = sum over k of in[k] cos((2k + 1) m pi / (2N)): the DCT-II by
// recursive halving (even outputs from the sums, odd ones from the scaled
// differences); coef[log2(32 / N)][k] = 1 / (2 cos((2k + 1) pi / (2N))).
template <int N>
inline void dct_ii(const Lanes8* in, Lanes8* out, const float (*coef)[16]) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int level = N == 32 ? 0 : N == 16 ? 1 : N == 8 ? 2 : N == 4 ? 3 : 4;
        Lanes8 sums[N / 2], diffs[N / 2], even[N / 2], odd[N / 2];
        for (int k = 0; k < N / 2; ++k) {
            sums[k] = in[k] + in[N - 1 - k];
            diffs[k] = (in[k] - in[N - 1 - k]) * coef[level][k];
        }
        dct_ii<N / 2>(sums, even, coef);
        dct_ii<N / 2>(diffs, odd, coef);
        for (int m = 0; m < N / 2; ++m) out[2 * m] = even[m];
        for (int m = 0; m < N / 2 - 1; ++m) out[2 * m + 1] = odd[m] + odd[m + 1];
        out[N - 1] = odd[N / 2 - 1];
    }
}

// Eight time slots at once: in[k * in_stride + s] is subband k of slot s;
// writes the synthesis vectors V of the eight slots, v[i * v_stride + s] =
// value i of slot s. V[i] = sum over k of S[k] cos((16 + i)(2k + 1) pi / 64)
// follows from the DCT-II y by the cosine's symmetries: V[i] = y[16 + i]
// (i < 16), 0 (i = 16), -y[48 - i] (16 < i < 48), -y[i - 48] (i >= 48).
inline void synthesis_vectors8(const float* in, int in_stride, const float (*coef)[16], float* v, int v_stride) {
    Lanes8 x[32], y[32];
    for (int k = 0; k < 32; ++k) std::memcpy(&x[k], in + k * in_stride, sizeof(Lanes8));
    dct_ii<32>(x, y, coef);
    const Lanes8 zero = {};
    auto row = [&](int i, const Lanes8& value) { std::memcpy(v + i * v_stride, &value, sizeof(Lanes8)); };
    for (int i = 0; i < 16; ++i) row(i, y[16 + i]);
    row(16, zero);
    for (int i = 17; i < 48; ++i) row(i, -y[48 - i]);
    for (int i = 48; i < 64; ++i) row(i, -y[i - 48]);
}

}  // namespace
}  // namespace layerdec::kernel
