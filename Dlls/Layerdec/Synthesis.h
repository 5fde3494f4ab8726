#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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
    // dct_coef[log2(32 / N)][k] = 1 / (2 cos((2k + 1) pi / (2N))) for N = 32 ... 2.
    float dct_coef[5][16] = {};
    const SynthesisKernels* kernels = nullptr;  // the processor group's routines

    explicit SynthesisTables(double pcm_scale, CpuLevel level = detect_cpu_level())
        : kernels(&synthesis_kernels(level)) {
        for (int level = 0, n = 32; level < 5; ++level, n /= 2)
            for (int k = 0; k < n / 2; ++k)
                dct_coef[level][k] = static_cast<float>(1.0 / (2.0 * std::cos((2 * k + 1) * std::numbers::pi / (2.0 * n))));
        for (int a = 0; a < 16; ++a)
            for (int j = 0; j < 32; ++j)
                window[a][j] = static_cast<float>(synthesis_window(32 * a + j) * pcm_scale / 65536.0);
    }
};

// Most time slots one call takes (Layers I and II: 36 = 12 x 3).
inline constexpr int kMaxBlockSlots = 36;
// Subband rows of a block hold this many slots: whole groups of eight.
inline constexpr int kBlockStride = 40;

// The synthesis vectors V (64 values) of one channel, time-major: v[i][t] is
// value i of the vector of column t. Columns 0-14 hold the 15 vectors before
// the block being synthesised, which fills the columns from 15 on.
struct SynthesisChannel {
    static constexpr int kHistory = 15;
    static constexpr int kColumns = kHistory + kBlockStride;
    alignas(32) float v[64][kColumns] = {};

    void clear() { *this = SynthesisChannel{}; }
};

// Synthesises `slots` time slots (1-36) of one channel: `subbands[k *
// kBlockStride + s]` is subband k of slot s (the row is read to the next
// multiple of 8); the 32 PCM values of slot s go to pcm[32 s ...], and pcm
// must hold whole groups of 8 slots (32 x 40 values at most).
inline void synthesise_block(const SynthesisTables& tables, SynthesisChannel& ch, const float* subbands, int slots,
                             std::int16_t* pcm) {
    constexpr int h = SynthesisChannel::kHistory;
    for (int first = 0; first < slots; first += 8) {
        const int c = h + first;
        tables.kernels->vectors(subbands + first, kBlockStride, tables.dct_coef, &ch.v[0][c], SynthesisChannel::kColumns);
        tables.kernels->window(&ch.v[0][c], SynthesisChannel::kColumns, tables.window[0].data(), pcm + 32 * first);
    }
    // The newest 15 vectors become the history of the next block (16
    // columns are moved: the 16th lands in the block area, rewritten later;
    // blocks of fewer than 16 slots overlap the source).
    static_assert(kMaxBlockSlots + 16 <= SynthesisChannel::kColumns);
    if (slots >= 16) {
        for (int i = 0; i < 64; ++i) std::memcpy(&ch.v[i][0], &ch.v[i][slots], 16 * sizeof(float));
    } else {
        for (int i = 0; i < 64; ++i) std::memmove(&ch.v[i][0], &ch.v[i][slots], 16 * sizeof(float));
    }
}

// PCM of one or two channels (`count` values each) into an interleaved
// output of `n` positions per sample frame; a negative position drops its
// channel.
inline void interleave_pcm(const std::int16_t* const* channels, const int* positions, int outputs, int count,
                           std::int16_t* pcm, int n) {
    if (outputs == 2 && n == 2 && positions[0] >= 0 && positions[1] >= 0 && positions[0] != positions[1]) {
        const std::int16_t* a = channels[positions[0] == 0 ? 0 : 1];
        const std::int16_t* b = channels[positions[0] == 0 ? 1 : 0];
        for (int i = 0; i < count; ++i) {
            pcm[2 * i] = a[i];
            pcm[2 * i + 1] = b[i];
        }
        return;
    }
    for (int ch = 0; ch < outputs; ++ch) {
        if (positions[ch] < 0) continue;
        const std::int16_t* src = channels[ch];
        for (int i = 0; i < count; ++i) pcm[i * n + positions[ch]] = src[i];
    }
}

}  // namespace layerdec
