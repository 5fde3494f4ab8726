#pragma once
#include <cstring>

#include "SynthesisKernels.h"
// The long-block IMDCT of Layer III for one subband (T = float) or for one
// subband per vector lane: every lane runs the scalar operations in the same
// order, so every width gives the same bytes. Each including file gets its
// own copy (anonymous namespace), compiled for its own target.
namespace layerdec::kernel {
namespace {

// 9-point DCT-II. Inputs k and 8 - k share their cosines up to the sign
// (-1)^m, and input 4 counts only for even m (as +1 or -1).
template <typename T>
inline void dct2_9(const ImdctConstants& t, const T* x, T* out) {
    T s[4], d[4];
    for (int k = 0; k < 4; ++k) s[k] = x[k] + x[8 - k], d[k] = x[k] - x[8 - k];
    for (int m = 0; m < 9; m += 2) {
        const float* c = t.dct2_9[m];
        out[m] = s[0] * c[0] + s[1] * c[1] + s[2] * c[2] + s[3] * c[3] + ((m & 2) ? -x[4] : x[4]);
    }
    for (int m = 1; m < 9; m += 2) {
        const float* c = t.dct2_9[m];
        out[m] = d[0] * c[0] + d[1] * c[1] + d[2] * c[2] + d[3] * c[3];
    }
}

// 18-point DCT-IV: y[n] = Z[n] + Z[n + 1] with Z the DCT-II of the input
// scaled by 1 / (2 cos((2k + 1) pi / 72)); the DCT-II by one halving step.
template <typename T>
inline void dct4_18(const ImdctConstants& t, const T* x, T* y) {
    T sums[9], diffs[9], even[9], odd[9];
    for (int k = 0; k < 9; ++k) {
        const T a = x[k] * t.dct4_pre[k], b = x[17 - k] * t.dct4_pre[17 - k];
        sums[k] = a + b;
        diffs[k] = (a - b) * t.dct2_18_odd[k];
    }
    dct2_9(t, sums, even);
    dct2_9(t, diffs, odd);
    T z[19];
    for (int m = 0; m < 9; ++m) z[2 * m] = even[m];
    for (int m = 0; m < 8; ++m) z[2 * m + 1] = odd[m] + odd[m + 1];
    z[17] = odd[8];
    z[18] = T{};
    for (int n = 0; n < 18; ++n) y[n] = z[n] + z[n + 1];
}

// 36-point IMDCT of 18 lines through the 18-point DCT-IV and its symmetries,
// windowed, overlap-added into `out`.
template <typename T>
inline void imdct_long(const ImdctConstants& t, const T* in, const float* win, T* overlap, T* out) {
    T y[18];
    dct4_18(t, in, y);
    // x[i] = y[i + 9] (i < 9), -y[26 - i] (9 <= i < 27), -y[i - 27] (i >= 27).
    for (int i = 0; i < 9; ++i) out[i] = y[i + 9] * win[i] + overlap[i];
    for (int i = 9; i < 18; ++i) out[i] = -y[26 - i] * win[i] + overlap[i];
    for (int i = 18; i < 27; ++i) overlap[i - 18] = -y[26 - i] * win[i];
    for (int i = 27; i < 36; ++i) overlap[i - 18] = -y[i - 27] * win[i];
}

using Lanes4 = float __attribute__((vector_size(16)));

// Subbands sb ... sb + L - 1 (sb even), one per lane of V.
template <typename V, int L>
inline void imdct_long_lanes(const ImdctConstants& t, const float* xr, const float* window, float* overlap,
                             float* slots, int slot_stride, int sb) {
    V in[18], ov[18], out[18];
    for (int k = 0; k < 18; ++k)
        for (int lane = 0; lane < L; ++lane) in[k][lane] = xr[18 * (sb + lane) + k];
    for (int i = 0; i < 18; ++i) std::memcpy(&ov[i], overlap + 32 * i + sb, sizeof(V));
    imdct_long(t, in, window, ov, out);
    for (int i = 0; i < 18; ++i) std::memcpy(overlap + 32 * i + sb, &ov[i], sizeof(V));
    // Frequency inversion: odd time samples of odd subbands change sign.
    V inversion;
    for (int lane = 0; lane < L; ++lane) inversion[lane] = (lane & 1) ? -1.0f : 1.0f;
    for (int i = 1; i < 18; i += 2) out[i] *= inversion;
    for (int lane = 0; lane < L; ++lane)
        for (int i = 0; i < 18; ++i) slots[(sb + lane) * slot_stride + i] = out[i][lane];
}

}  // namespace
}  // namespace layerdec::kernel
