#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "SynthesisWindow.h"
#include "kernels/SynthesisKernels.h"

// Polyphase synthesis filter bank of ISO/IEC 11172-3 in single precision: 32
// subband samples in, 32 PCM samples out per time slot (all layers).
namespace layerdec {

// Tables for one PCM scale, built once and kept for the life of the library.
struct SynthesisTables {
    // window[a][j] = D[32 a + j] x scale / 65536: the weight of output j on the
    // synthesis vector of age a (0 = newest).
    alignas(32) std::array<std::array<float, 32>, 16> window{};
    // dct_matrix[k][m] = cos((2k + 1) m pi / 64): the 32-point DCT-II, as a kernel.
    alignas(32) std::array<std::array<float, 32>, 32> dct_matrix{};
    const SynthesisKernels* kernels = nullptr;  // the processor group's routines

    explicit SynthesisTables(double pcm_scale, CpuLevel level = detect_cpu_level())
        : kernels(&synthesis_kernels(level)) {
        for (int i = 0; i < 32; ++i)
            for (int m = 0; m < 32; ++m)
                dct_matrix[i][m] = static_cast<float>(std::cos((2 * i + 1) * m * std::numbers::pi / 64.0));
        for (int a = 0; a < 16; ++a)
            for (int j = 0; j < 32; ++j)
                window[a][j] = static_cast<float>(synthesis_window(32 * a + j) * pcm_scale / 65536.0);
    }
};

// The history of one channel: the last 16 synthesis vectors V (64 values).
struct SynthesisChannel {
    alignas(32) float v[16][64] = {};
    int newest = 0;  // slot of the newest vector, 0-15

    void clear() { *this = SynthesisChannel{}; }
};

// Synthesises one time slot: 32 subband samples of `ch` into 32 PCM values
// written `stride` int16 apart from `pcm`.
inline void synthesise_slot(const SynthesisTables& tables, SynthesisChannel& ch, const float* subbands,
                            std::int16_t* pcm, int stride) {
    alignas(32) float x[32];
    tables.kernels->dct(subbands, tables.dct_matrix[0].data(), x);
    ch.newest = (ch.newest + 15) & 15;
    float* v = ch.v[ch.newest];
    // V[i] = sum over k of S[k] cos((16 + i)(2k + 1) pi / 64), from the DCT by the
    // cosine's symmetries.
    for (int i = 0; i < 16; ++i) v[i] = x[16 + i];
    v[16] = 0;
    for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
    for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];

    const float* rows[16];
    for (int age = 0; age < 16; ++age) rows[age] = ch.v[(ch.newest + age) & 15] + ((age & 1) ? 32 : 0);
    alignas(32) std::int16_t out[32];
    tables.kernels->window(rows, tables.window[0].data(), out);
    if (stride == 1) {
        for (int j = 0; j < 32; ++j) pcm[j] = out[j];
    } else {
        for (int j = 0; j < 32; ++j) pcm[j * stride] = out[j];
    }
}

}  // namespace layerdec
