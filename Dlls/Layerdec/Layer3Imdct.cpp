// Layer III alias reduction and IMDCT with overlap-add, writing the
// subband samples of 18 time slots for the synthesis filter.
#include <algorithm>

#include "Layer3.h"

namespace layerdec {
namespace {

// 9-point DCT-II. Inputs k and 8 - k share their cosines up to the sign
// (-1)^m, and input 4 counts only for even m (as +1 or -1).
inline void dct2_9(const Layer3Tables& t, const float* x, float* out) {
    float s[4], d[4];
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
inline void dct4_18(const Layer3Tables& t, const float* x, float* y) {
    float sums[9], diffs[9], even[9], odd[9];
    for (int k = 0; k < 9; ++k) {
        const float a = x[k] * t.dct4_pre[k], b = x[17 - k] * t.dct4_pre[17 - k];
        sums[k] = a + b;
        diffs[k] = (a - b) * t.dct2_18_odd[k];
    }
    dct2_9(t, sums, even);
    dct2_9(t, diffs, odd);
    float z[19];
    for (int m = 0; m < 9; ++m) z[2 * m] = even[m];
    for (int m = 0; m < 8; ++m) z[2 * m + 1] = odd[m] + odd[m + 1];
    z[17] = odd[8];
    z[18] = 0;
    for (int n = 0; n < 18; ++n) y[n] = z[n] + z[n + 1];
}

// 36-point IMDCT of 18 lines through the 18-point DCT-IV and its symmetries,
// windowed, overlap-added into `out`.
void imdct_long(const Layer3Tables& t, const float* in, const float* win, float* overlap, float* out) {
    float y[18];
    dct4_18(t, in, y);
    // x[i] = y[i + 9] (i < 9), -y[26 - i] (9 <= i < 27), -y[i - 27] (i >= 27).
    for (int i = 0; i < 9; ++i) out[i] = y[i + 9] * win[i] + overlap[i];
    for (int i = 9; i < 18; ++i) out[i] = -y[26 - i] * win[i] + overlap[i];
    for (int i = 18; i < 27; ++i) overlap[i - 18] = -y[26 - i] * win[i];
    for (int i = 27; i < 36; ++i) overlap[i - 18] = -y[i - 27] * win[i];
}

// Three 12-point IMDCTs of the interleaved short-window lines, placed at
// 6, 12 and 18 of the 36-sample block.
void imdct_short(const Layer3Tables& t, const float* in, float* overlap, float* out) {
    float block[36] = {};
    const float* win = t.window[2];
    for (int w = 0; w < 3; ++w) {
        float y[6];
        for (int n = 0; n < 6; ++n) {
            float acc = 0;
            for (int k = 0; k < 6; ++k) acc += t.dct4_6[n][k] * in[3 * k + w];
            y[n] = acc;
        }
        float* dst = block + 6 + 6 * w;
        for (int i = 0; i < 3; ++i) dst[i] += y[i + 3] * win[i];
        for (int i = 3; i < 9; ++i) dst[i] += -y[8 - i] * win[i];
        for (int i = 9; i < 12; ++i) dst[i] += -y[i - 9] * win[i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i] = block[i] + overlap[i];
        overlap[i] = block[18 + i];
    }
}

}  // namespace

void alias_and_imdct(const GranuleChannel& gc, int nonzero_subbands, float* xr, float (*overlap)[18],
                     float (*slots)[32]) {
    const Layer3Tables& t = layer3_tables();
    const bool is_short = gc.window_switching && gc.block_type == 2;
    const int long_subbands = is_short ? (gc.mixed_block ? 2 : 0) : 32;

    // Butterflies across subband boundaries; the one above the last used
    // subband spreads data into it, so that subband is transformed too.
    const int boundaries = is_short ? (gc.mixed_block ? 1 : 0) : std::min(nonzero_subbands, 31);
    for (int sb = 1; sb <= boundaries; ++sb) {
        float* lo = xr + 18 * sb - 1;
        float* hi = xr + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            const float a = lo[-i], b = hi[i];
            lo[-i] = a * t.alias_cs[i] - b * t.alias_ca[i];
            hi[i] = b * t.alias_cs[i] + a * t.alias_ca[i];
        }
    }
    int active = nonzero_subbands;
    if (active > 0 && active < 32 && boundaries >= active) ++active;

    const float* long_window = t.window[is_short ? 0 : gc.block_type];
    float out[18];
    for (int sb = 0; sb < 32; ++sb) {
        if (sb >= active) {
            for (int i = 0; i < 18; ++i) out[i] = overlap[sb][i], overlap[sb][i] = 0;
        } else if (sb < long_subbands) {
            imdct_long(t, xr + 18 * sb, long_window, overlap[sb], out);
        } else {
            imdct_short(t, xr + 18 * sb, overlap[sb], out);
        }
        // Frequency inversion: odd time samples of odd subbands change sign.
        if (sb & 1)
            for (int i = 1; i < 18; i += 2) out[i] = -out[i];
        for (int i = 0; i < 18; ++i) slots[i][sb] = out[i];
    }
}

}  // namespace layerdec
