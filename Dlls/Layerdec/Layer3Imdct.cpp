// Layer III alias reduction and IMDCT with overlap-add, writing the
// subband samples of 18 time slots for the synthesis filter.
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "Layer3.h"
#include "kernels/ImdctKernel.h"

namespace layerdec {
namespace {

// Lanes 3, 2, 1, 0 of a four-lane vector.
inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Three 12-point IMDCTs of the interleaved short-window lines, placed at
// 6, 12 and 18 of the 36-sample block; overlap[32 i] is overlap sample i.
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
        out[i] = block[i] + overlap[32 * i];
        overlap[32 * i] = block[18 + i];
    }
}

// Frequency inversion: odd time samples of odd subbands change sign.
inline void invert_odd(float* out) {
    for (int i = 1; i < 18; i += 2) out[i] = -out[i];
}

}  // namespace

void alias_and_imdct(const GranuleChannel& gc, int nonzero_subbands, float* xr, float (*overlap)[32],
                     float (*slots)[kBlockStride], int first_slot) {
    const Layer3Tables& t = layer3_tables();
    const bool is_short = gc.window_switching && gc.block_type == 2;
    const int long_subbands = is_short ? (gc.mixed_block ? 2 : 0) : 32;

    // Butterflies across subband boundaries; the one above the last used
    // subband spreads data into it, so that subband is transformed too.
    const int boundaries = is_short ? (gc.mixed_block ? 1 : 0) : std::min(nonzero_subbands, 31);
    // Butterfly i pairs line 18 sb - 1 - i with 18 sb + i: the lower lines
    // are loaded reversed, four butterflies per vector. Products and sums
    // stay separate operations (no fused multiply-add), in this order.
    for (int sb = 1; sb <= boundaries; ++sb) {
        for (int half = 0; half < 2; ++half) {
            float* lo = xr + 18 * sb - 4 - 4 * half;
            float* hi = xr + 18 * sb + 4 * half;
            const __m128 cs = _mm_loadu_ps(t.alias_cs + 4 * half);
            const __m128 ca = _mm_loadu_ps(t.alias_ca + 4 * half);
            const __m128 a = reversed(_mm_loadu_ps(lo));
            const __m128 b = _mm_loadu_ps(hi);
            _mm_storeu_ps(lo, reversed(_mm_sub_ps(_mm_mul_ps(a, cs), _mm_mul_ps(b, ca))));
            _mm_storeu_ps(hi, _mm_add_ps(_mm_mul_ps(b, cs), _mm_mul_ps(a, ca)));
        }
    }
    int active = nonzero_subbands;
    if (active > 0 && active < 32 && boundaries >= active) ++active;

    const float* long_window = t.window[is_short ? 0 : gc.block_type];
    // Long blocks by the processor group's kernel, whole groups of four
    // subbands; the rest one by one.
    int sb = std::min(active, long_subbands) & ~3;
    t.synthesis.kernels->imdct_long(t.imdct, xr, long_window, overlap[0], &slots[0][first_slot], kBlockStride, sb);
    for (; sb < 32; ++sb) {
        float* out = slots[sb] + first_slot;
        if (sb >= active) {
            for (int i = 0; i < 18; ++i) out[i] = overlap[i][sb], overlap[i][sb] = 0;
        } else if (sb < long_subbands) {
            float in[18], ov[18];
            for (int i = 0; i < 18; ++i) in[i] = xr[18 * sb + i], ov[i] = overlap[i][sb];
            kernel::imdct_long(t.imdct, in, long_window, ov, out);
            for (int i = 0; i < 18; ++i) overlap[i][sb] = ov[i];
        } else {
            imdct_short(t, xr + 18 * sb, &overlap[0][sb], out);
        }
        if (sb & 1) invert_odd(out);
    }
}

}  // namespace layerdec
