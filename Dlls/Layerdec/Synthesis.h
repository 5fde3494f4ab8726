#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "SynthesisWindow.h"
#include "kernels/SynthesisKernels.h"

// Polyphase synthesis filter bank of ISO/IEC 11172-3: 32 subband samples in,
// 32 PCM samples out per time slot. T is double for Layers I and II and
// float for Layer III.
namespace layerdec {

// Tables for one sample type and PCM scale, built once and kept for the
// life of the library.
template <typename T>
struct SynthesisTables {
    // window[a][j] = D[32 a + j] x scale / 65536: the weight of output j on the
    // synthesis vector of age a (0 = newest).
    alignas(32) std::array<std::array<T, 32>, 16> window{};
    // dct_coef[log2(N) - 1][k] = 1 / (2 cos((2k + 1) pi / (2N))) for N = 32 ... 2:
    // the recursive DCT of the double-precision filter.
    std::array<std::array<T, 16>, 5> dct_coef{};
    // dct_matrix[k][m] = cos((2k + 1) m pi / 64): the 32-point DCT-II of the
    // single-precision filter, as a kernel.
    alignas(32) std::array<std::array<T, 32>, 32> dct_matrix{};
    WindowFn<T> window_sum = nullptr;  // the processor group's routines
    DctFn<T> dct = nullptr;

    explicit SynthesisTables(double pcm_scale, CpuLevel level = detect_cpu_level()) {
        const SynthesisKernels& k = synthesis_kernels(level);
        if constexpr (sizeof(T) == sizeof(float)) {
            window_sum = k.window_float;
            dct = k.dct_float;
        } else {
            window_sum = k.window_double;
        }
        for (int level = 0, n = 32; level < 5; ++level, n /= 2)
            for (int k = 0; k < n / 2; ++k)
                dct_coef[level][k] = static_cast<T>(1.0 / (2.0 * std::cos((2 * k + 1) * std::numbers::pi / (2.0 * n))));
        for (int i = 0; i < 32; ++i)
            for (int m = 0; m < 32; ++m)
                dct_matrix[i][m] = static_cast<T>(std::cos((2 * i + 1) * m * std::numbers::pi / 64.0));
        for (int a = 0; a < 16; ++a)
            for (int j = 0; j < 32; ++j)
                window[a][j] = static_cast<T>(synthesis_window(32 * a + j) * pcm_scale / 65536.0);
    }
};

// out[m] = sum over k of in[k] cos((2k + 1) m pi / (2N)): the DCT-II by
// recursive halving (even outputs from the sums, odd ones from the scaled
// differences).
template <typename T, int N, typename C>
inline void dct_ii(const T* in, T* out, const std::array<std::array<C, 16>, 5>& coef) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int level = N == 32 ? 0 : N == 16 ? 1 : N == 8 ? 2 : N == 4 ? 3 : 4;
        T sums[N / 2], diffs[N / 2], even[N / 2], odd[N / 2];
        for (int k = 0; k < N / 2; ++k) {
            sums[k] = in[k] + in[N - 1 - k];
            diffs[k] = (in[k] - in[N - 1 - k]) * coef[level][k];
        }
        dct_ii<T, N / 2, C>(sums, even, coef);
        dct_ii<T, N / 2, C>(diffs, odd, coef);
        for (int m = 0; m < N / 2; ++m) out[2 * m] = even[m];
        for (int m = 0; m < N / 2 - 1; ++m) out[2 * m + 1] = odd[m] + odd[m + 1];
        out[N - 1] = odd[N / 2 - 1];
    }
}

// The history of one channel: the last 16 synthesis vectors V (64 values).
template <typename T>
struct SynthesisChannel {
    alignas(32) T v[16][64] = {};
    int newest = 0;  // slot of the newest vector, 0-15

    void clear() { *this = SynthesisChannel{}; }
};

// Clipped to the 16-bit range, then truncated toward zero (branch-free:
// min/max and one conversion).
inline std::int16_t clip_to_pcm16(float x) {
    x = x < -32768.0f ? -32768.0f : x;
    x = x > 32767.0f ? 32767.0f : x;
    return static_cast<std::int16_t>(static_cast<int>(x));
}

inline std::int16_t clip_to_pcm16(double x) {
    x = x < -32768.0 ? -32768.0 : x;
    x = x > 32767.0 ? 32767.0 : x;
    return static_cast<std::int16_t>(static_cast<int>(x));
}

// The second half of a slot: from the DCT output x to 32 PCM values
// written `stride` int16 apart from `pcm`.
template <typename T>
inline void synthesise_from_dct(const SynthesisTables<T>& tables, SynthesisChannel<T>& ch, const T* x,
                                std::int16_t* pcm, int stride) {
    ch.newest = (ch.newest + 15) & 15;
    T* v = ch.v[ch.newest];
    // V[i] = sum over k of S[k] cos((16 + i)(2k + 1) pi / 64), from the DCT by the
    // cosine's symmetries.
    for (int i = 0; i < 16; ++i) v[i] = x[16 + i];
    v[16] = 0;
    for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];

    const T* rows[16];
    for (int age = 0; age < 16; ++age) rows[age] = ch.v[(ch.newest + age) & 15] + ((age & 1) ? 32 : 0);
    alignas(32) T acc[32];
    tables.window_sum(rows, tables.window[0].data(), acc);
    for (int j = 0; j < 32; ++j) pcm[j * stride] = clip_to_pcm16(acc[j]);
}

// Synthesises one time slot: 32 subband samples of `ch` into 32 PCM values
// written `stride` int16 apart from `pcm`.
template <typename T>
inline void synthesise_slot(const SynthesisTables<T>& tables, SynthesisChannel<T>& ch, const T* subbands,
                            std::int16_t* pcm, int stride) {
    alignas(32) T x[32];
    // Single precision: the matrix kernel (vectorised); double: the
    // recursive form, cheaper without wide vectors of doubles.
    if constexpr (sizeof(T) == sizeof(float))
        tables.dct(subbands, tables.dct_matrix[0].data(), x);
    else
        dct_ii<T, 32, T>(subbands, x, tables.dct_coef);
    synthesise_from_dct(tables, ch, x, pcm, stride);
}

// Two channels of one double-precision slot: both DCTs run side by side in
// the two lanes of a vector (the same operations per lane as one channel
// alone, so the same results).
inline void synthesise_slot_pair(const SynthesisTables<double>& tables, SynthesisChannel<double>& ch0,
                                 SynthesisChannel<double>& ch1, const double* sub0, const double* sub1,
                                 std::int16_t* pcm0, int stride0, std::int16_t* pcm1, int stride1) {
    using Pair = double __attribute__((vector_size(16)));
    Pair in[32], out[32];
    for (int k = 0; k < 32; ++k) in[k] = Pair{sub0[k], sub1[k]};
    dct_ii<Pair, 32, double>(in, out, tables.dct_coef);
    alignas(32) double x0[32], x1[32];
    for (int k = 0; k < 32; ++k) x0[k] = out[k][0], x1[k] = out[k][1];
    synthesise_from_dct(tables, ch0, x0, pcm0, stride0);
    synthesise_from_dct(tables, ch1, x1, pcm1, stride1);
}

}  // namespace layerdec
