/*
 * Turns 256 coefficients into time samples by folding them in pairs into complex values, running a
 * bit-reversed inverse FFT between two twiddle rotations, and unfolding the result by symmetry to
 * 512 samples. InverseTransform picks one 128-point FFT or two 64-point ones, and both paths leave
 * the same block layout. WindowOverlap then joins consecutive blocks through the caller's delay
 * buffer, so it must run once per block, in stream order, for each channel.
 */
#include "Ac3Imdct.h"

#include <algorithm>

#include "Ac3Tables.h"

namespace chorus {

namespace {

// Leaves headroom for the FFT: a clamped pair has magnitude at most 2^24.5, the halving
// pre-twiddle makes it 2^23.5, and seven doubling stages reach 2^30.5, still inside 32 bits.
constexpr std::int32_t kInputLimit = 1 << 24;

// Adding half before the shift rounds to nearest with ties upward: at shift 1, a product of 3
// gives 2 and -3 gives -1. The result must fit 32 bits, as the cast drops the rest.
inline std::int32_t MulShift(std::int64_t a, std::int64_t b, int shift) {
    return static_cast<std::int32_t>((a * b + (std::int64_t{1} << (shift - 1))) >> shift);
}

// (a + jb) x (c + js) >> shift, rounded.
inline void ComplexMul(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t s, int shift,
                       std::int32_t& re, std::int32_t& im) {
    const std::int64_t round = std::int64_t{1} << (shift - 1);
    re = static_cast<std::int32_t>((std::int64_t{a} * c - std::int64_t{b} * s + round) >> shift);
    im = static_cast<std::int32_t>((std::int64_t{a} * s + std::int64_t{b} * c + round) >> shift);
}

// In-place inverse FFT of n = 128 or 64 points, input in bit-reversed
// order: z[m] = sum Z[k] e^{+j2pi km/n}. Each stage at most doubles the
// magnitude. The first two stages need no multiplies (twiddles 1 and j).
void InverseFft(std::int32_t* re, std::int32_t* im, int n) {
    const SynthesisTablesData& t = SynthesisTables();
    for (int i = 0; i < n; i += 4) {
        const std::int32_t ar = re[i] + re[i + 1], ai = im[i] + im[i + 1];
        const std::int32_t br = re[i] - re[i + 1], bi = im[i] - im[i + 1];
        const std::int32_t cr = re[i + 2] + re[i + 3], ci = im[i + 2] + im[i + 3];
        const std::int32_t dr = re[i + 2] - re[i + 3], di = im[i + 2] - im[i + 3];
        re[i] = ar + cr;
        im[i] = ai + ci;
        re[i + 2] = ar - cr;
        im[i + 2] = ai - ci;
        // (dr + j di) x j = -di + j dr
        re[i + 1] = br - di;
        im[i + 1] = bi + dr;
        re[i + 3] = br + di;
        im[i + 3] = bi - dr;
    }
    for (int size = 8; size <= n; size <<= 1) {
        const int half = size >> 1;
        // The root table steps by 1/128 of a turn, so smaller stages skip through it: at size 8
        // the stride is 16 and k = 1 reads the 45 degree root.
        const int stride = 128 / size;
        for (int i = 0; i < n; i += size) {
            const std::int32_t tr = re[i + half], ti = im[i + half];
            re[i + half] = re[i] - tr;
            im[i + half] = im[i] - ti;
            re[i] += tr;
            im[i] += ti;
        }
        for (int k = 1; k < half; ++k) {
            const std::int32_t c = t.rootCos[k * stride], s = t.rootSin[k * stride];
            for (int i = k; i < n; i += size) {
                const int j = i + half;
                std::int32_t tr, ti;
                ComplexMul(re[j], im[j], c, s, 30, tr, ti);
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
        }
    }
}

inline std::int32_t Clamp(std::int32_t v) { return std::clamp(v, -kInputLimit, kInputLimit); }

void Long(const std::int32_t* X, std::int32_t* x) {
    const SynthesisTablesData& t = SynthesisTables();
    std::int32_t re[128], im[128];
    for (int k = 0; k < 128; ++k) {
        // Storing at the reversed index puts the input in the order InverseFft expects, with no
        // separate permutation pass.
        const int r = t.reverse128[k];
        // Shift 31 on Q30 twiddles halves the values, which gives the half scale and the headroom.
        ComplexMul(Clamp(X[255 - 2 * k]), Clamp(X[2 * k]), t.cos512[k], t.sin512[k], 31, re[r], im[r]);
    }
    InverseFft(re, im, 128);
    std::int32_t yr[128], yi[128];
    for (int n = 0; n < 128; ++n) ComplexMul(re[n], im[n], t.cos512[n], t.sin512[n], 30, yr[n], yi[n]);
    // The first half is odd about its centre (x[255] = -x[0]) and the second even (x[511] =
    // x[256]), so 256 values fill 512 samples.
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

void Short(const std::int32_t* X, std::int32_t* x) {
    const SynthesisTablesData& t = SynthesisTables();
    std::int32_t yr[2][64], yi[2][64];
    for (int half = 0; half < 2; ++half) {
        std::int32_t re[64], im[64];
        // X1[k] = X[2k], X2[k] = X[2k + 1].
        for (int k = 0; k < 64; ++k) {
            const int r = t.reverse64[k];
            // With half = 1 and k = 3 the pair is X[243] and X[13]: entries 121 and 6 of the
            // odd-indexed set.
            ComplexMul(Clamp(X[2 * (127 - 2 * k) + half]), Clamp(X[2 * (2 * k) + half]), t.cos256[k], t.sin256[k],
                       31, re[r], im[r]);
        }
        InverseFft(re, im, 64);
        for (int n = 0; n < 64; ++n)
            ComplexMul(re[n], im[n], t.cos256[n], t.sin256[n], 30, yr[half][n], yi[half][n]);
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

}  // namespace

void InverseTransform(const std::int32_t* coef, bool shortBlocks, std::int32_t* out) {
    if (shortBlocks) Short(coef, out);
    else Long(coef, out);
}

void WindowOverlap(const std::int32_t* block, std::int32_t* delay, std::int32_t* samples) {
    const std::int32_t* w = SynthesisTables().window;
    for (int n = 0; n < 256; ++n) {
        // Summed and scaled in 64 bits, since times 4 can pass the 32-bit range before the clamp.
        std::int64_t v = (std::int64_t{MulShift(block[n], w[n], 30)} + delay[n]) * 4;
        samples[n] = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        // Stored only after delay[n] has been used above, and without the factor of 4, which is
        // applied when the next block adds it.
        delay[n] = MulShift(block[256 + n], w[255 - n], 30);
    }
}

}  // namespace chorus
