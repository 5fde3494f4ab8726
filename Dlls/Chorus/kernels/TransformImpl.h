#pragma once
// The transform and window written once over a small set of block
// operations (Ops), which each processor group's file supplies. Everything
// here has internal linkage, so each including file keeps its own
// instruction set.
#include <algorithm>
#include <cstdint>

#include "Ac3Tables.h"

namespace chorus {
namespace {

constexpr std::int32_t kInputLimit = 1 << 24;

inline std::int32_t ClampInput(std::int32_t v) { return std::clamp(v, -kInputLimit, kInputLimit); }

constexpr std::int32_t kCoefLimit = 1 << 26;

// Q15 mantissa x Q15 gain mantissa, shifted right by `shift` (a negative
// shift is a left shift) with rounding, into a Q23 coefficient. The product
// is below 2^30, so it fits 32 bits; left shifts saturate.
inline std::int32_t ScaleCoefficient(std::int32_t mant, std::int32_t gain, int shift) {
    const std::int32_t p = mant * gain;
    if (shift > 0) {
        if (shift > 31) return 0;
        return ((p >> (shift - 1)) + 1) >> 1;
    }
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(p) << std::min(-shift, 32), -kCoefLimit, kCoefLimit));
}

// Scalar reference of one complex product: (a + jb)(c + js) >> shift,
// rounded, with 64-bit intermediates.
inline void ComplexMulScalar(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t s, int shift,
                             std::int32_t& re, std::int32_t& im) {
    const std::int64_t round = std::int64_t{1} << (shift - 1);
    re = static_cast<std::int32_t>((std::int64_t{a} * c - std::int64_t{b} * s + round) >> shift);
    im = static_cast<std::int32_t>((std::int64_t{a} * s + std::int64_t{b} * c + round) >> shift);
}

// Portable building blocks; each processor group's Ops may use them or
// supply its own with the same results.
struct ScalarStages {
    // out[k] = clamp(X[index[k]]) for count values.
    static void GatherInput(const std::int32_t* X, const std::int32_t* index, int count, std::int32_t* out) {
        for (int k = 0; k < count; ++k) out[k] = ClampInput(X[index[k]]);
    }

    // The long transform's inputs in the FFT's order: a[k] =
    // clamp(X[255 - 2 rev(k)]), b[k] = clamp(X[2 rev(k)]), rev reversing 7
    // bits.
    static void GatherLong(const std::int32_t* X, std::int32_t* a, std::int32_t* b) {
        const SynthesisTablesData& t = SynthesisTables();
        GatherInput(X, t.longInRe, 128, a);
        GatherInput(X, t.longInIm, 128, b);
    }

    // The first two radix-2 stages over n points, which need no
    // multiplies (twiddles 1 and j): a 4-point transform of each quad.
    static void FirstStages(std::int32_t* re, std::int32_t* im, int n) {
        for (int i = 0; i < n; i += 4) {
            const std::int32_t ar = re[i] + re[i + 1], ai = im[i] + im[i + 1];
            const std::int32_t br = re[i] - re[i + 1], bi = im[i] - im[i + 1];
            const std::int32_t cr = re[i + 2] + re[i + 3], ci = im[i + 2] + im[i + 3];
            const std::int32_t dr = re[i + 2] - re[i + 3], di = im[i + 2] - im[i + 3];
            re[i] = ar + cr;
            im[i] = ai + ci;
            re[i + 2] = ar - cr;
            im[i + 2] = ai - ci;
            re[i + 1] = br - di;  // (dr + j di) x j = -di + j dr
            im[i + 1] = bi + dr;
            re[i + 3] = br + di;
            im[i + 3] = bi - dr;
        }
    }

    // One radix-2 stage of half-size `half` over n points: each group's
    // upper half is rotated by the stage twiddles (Q30) and added to and
    // subtracted from the lower half.
    template <class Ops>
    static void FftStage(std::int32_t* re, std::int32_t* im, int n, int half, const std::int32_t* c,
                         const std::int32_t* s) {
        alignas(32) std::int32_t tr[64], ti[64];
        for (int i = 0; i < n; i += 2 * half) {
            std::int32_t* r0 = re + i;
            std::int32_t* i0 = im + i;
            Ops::ComplexMul(r0 + half, i0 + half, c, s, 30, tr, ti, half);
            for (int k = 0; k < half; ++k) {
                r0[half + k] = r0[k] - tr[k];
                i0[half + k] = i0[k] - ti[k];
                r0[k] += tr[k];
                i0[k] += ti[k];
            }
        }
    }
};

// Inverse FFT of n = 128 or 64 points, input in bit-reversed order:
// z[m] = sum Z[k] e^{+j2pi km/n}. Each stage at most doubles the magnitude.
// The first two stages need no multiplies (twiddles 1 and j).
template <class Ops>
void InverseFftT(std::int32_t* re, std::int32_t* im, int n) {
    const SynthesisTablesData& t = SynthesisTables();
    Ops::FirstStages(re, im, n);
    for (int half = 4; half < n; half <<= 1)
        Ops::FftStage(re, im, n, half, t.stageCos + (half - 4), t.stageSin + (half - 4));
}

// The pre-twiddle reads its inputs in bit-reversed order (the products are
// elementwise, so the order changes nothing) and writes the FFT's input.
template <class Ops>
void LongT(const std::int32_t* X, std::int32_t* x) {
    const SynthesisTablesData& t = SynthesisTables();
    alignas(32) std::int32_t a[128], b[128], re[128], im[128];
    Ops::GatherLong(X, a, b);
    Ops::ComplexMul(a, b, t.cos512Rev, t.sin512Rev, 31, re, im, 128);
    InverseFftT<Ops>(re, im, 128);
    std::int32_t* yr = a;
    std::int32_t* yi = b;
    Ops::ComplexMul(re, im, t.cos512, t.sin512, 30, yr, yi, 128);
    for (int n = 0; n < 64; ++n) {
        x[2 * n] = -yi[64 + n];
        x[2 * n + 1] = yr[63 - n];
        x[128 + 2 * n] = -yr[n];
        x[128 + 2 * n + 1] = yi[127 - n];
        x[256 + 2 * n] = -yr[64 + n];
        x[256 + 2 * n + 1] = yi[63 - n];
        x[384 + 2 * n] = yi[n];
        x[384 + 2 * n + 1] = -yr[127 - n];
    }
}

template <class Ops>
void ShortT(const std::int32_t* X, std::int32_t* x) {
    const SynthesisTablesData& t = SynthesisTables();
    alignas(32) std::int32_t yr[2][64], yi[2][64];
    for (int half = 0; half < 2; ++half) {
        // X1[k] = X[2k], X2[k] = X[2k + 1].
        alignas(32) std::int32_t a[64], b[64], re[64], im[64];
        Ops::GatherInput(X, t.shortInRe[half], 64, a);
        Ops::GatherInput(X, t.shortInIm[half], 64, b);
        Ops::ComplexMul(a, b, t.cos256Rev, t.sin256Rev, 31, re, im, 64);
        InverseFftT<Ops>(re, im, 64);
        Ops::ComplexMul(re, im, t.cos256, t.sin256, 30, yr[half], yi[half], 64);
    }
    for (int n = 0; n < 64; ++n) {
        x[2 * n] = -yi[0][n];
        x[2 * n + 1] = yr[0][63 - n];
        x[128 + 2 * n] = -yr[0][n];
        x[128 + 2 * n + 1] = yi[0][63 - n];
        x[256 + 2 * n] = -yr[1][n];
        x[256 + 2 * n + 1] = yi[1][63 - n];
        x[384 + 2 * n] = yi[1][n];
        x[384 + 2 * n + 1] = -yr[1][63 - n];
    }
}

template <class Ops>
void InverseTransformT(const std::int32_t* coef, bool shortBlocks, std::int32_t* out) {
    if (shortBlocks) ShortT<Ops>(coef, out);
    else LongT<Ops>(coef, out);
}

}  // namespace
}  // namespace chorus
