// Layer III joint stereo: M/S over the lines either channel uses, then
// intensity stereo above the last non-zero line (per window for short
// blocks) of the right channel.
#include <algorithm>

#include "Layer3.h"
#include "Layer3Tables.h"

namespace layerdec {
namespace {

struct IntensityRatios {
    const Layer3Tables& t;
    bool lsf;
    bool ms;
    int intensity_scale;

    // Left and right factors of position `pos`; false for a band to leave alone.
    bool lookup(int pos, int limit, float& left, float& right) const {
        if (pos == limit) return false;
        if (lsf) {
            left = t.is_lsf[ms][intensity_scale][pos & 31][0];
            right = t.is_lsf[ms][intensity_scale][pos & 31][1];
            return true;
        }
        if (pos > 6) return false;  // 7 is the illegal position; larger ones have no ratio
        left = t.is_mpeg1[ms][pos][0];
        right = t.is_mpeg1[ms][pos][1];
        return true;
    }
};

// The intensity bands found before M/S, applied after it.
struct IntensityBand {
    int first_line;  // long: line; short: first line of the band (window-interleaved index base)
    int width;
    int window;      // -1 for a long band
    float left, right;
};

}  // namespace

void stereo_process(Layer3State& st, const GranuleChannel& gc, const ScaleFactors& rsf, int rate_index, bool lsf,
                    bool ms, bool intensity) {
    float* left = st.xr[0];
    float* right = st.xr[1];
    const BandLayout& bands = kBandLayouts[rate_index];
    IntensityBand found[3 * 13 + 22];
    int count = 0;

    if (intensity) {
        const IntensityRatios ratios{layer3_tables(), lsf, ms, rsf.intensity_scale};
        const bool is_short = gc.window_switching && gc.block_type == 2;
        const int right_lines = st.nonzero_lines[1];
        bool long_part_free = true;  // no right-channel data above the long part
        if (is_short) {
            int first_short = 0;
            int long_bands = 0;
            if (gc.mixed_block) {
                while (long_bands < 22 && bands.long_start[long_bands + 1] <= 36) ++long_bands;
                while (first_short < 13 && 3 * bands.short_start[first_short] < 36) ++first_short;
            }
            for (int w = 0; w < 3; ++w) {
                int last_band = first_short - 1;  // last short band holding right-channel data
                for (int b = 12; b >= first_short && last_band < first_short; --b)
                    for (int k = bands.short_start[b]; k < bands.short_start[b + 1]; ++k)
                        if (right[3 * k + w] != 0.0f) {
                            last_band = b;
                            break;
                        }
                if (last_band >= first_short) long_part_free = false;
                for (int b = last_band + 1; b < 13; ++b) {
                    const int src = b == 12 ? 11 : b;
                    float l, r;
                    if (!ratios.lookup(rsf.s[src][w], rsf.s_is_limit[src], l, r)) continue;
                    found[count++] = {bands.short_start[b], bands.short_start[b + 1] - bands.short_start[b], w, l, r};
                }
            }
            if (gc.mixed_block && long_part_free) {
                for (int b = 0; b < long_bands; ++b) {
                    if (bands.long_start[b] < right_lines) continue;
                    float l, r;
                    if (!ratios.lookup(rsf.l[b], rsf.l_is_limit[b], l, r)) continue;
                    found[count++] = {bands.long_start[b], bands.long_start[b + 1] - bands.long_start[b], -1, l, r};
                }
            }
        } else {
            for (int b = 0; b < 22; ++b) {
                if (bands.long_start[b] < right_lines) continue;
                const int src = b == 21 ? 20 : b;
                float l, r;
                if (!ratios.lookup(rsf.l[src], rsf.l_is_limit[src], l, r)) continue;
                found[count++] = {bands.long_start[b], bands.long_start[b + 1] - bands.long_start[b], -1, l, r};
            }
        }
    }

    const int used = std::max(st.nonzero_lines[0], st.nonzero_lines[1]);
    if (ms) {
        for (int i = 0; i < used; ++i) {
            const float m = left[i], s = right[i];
            left[i] = m + s;
            right[i] = m - s;
        }
    }
    for (int n = 0; n < count; ++n) {
        const IntensityBand& band = found[n];
        for (int k = 0; k < band.width; ++k) {
            const int i = band.window < 0 ? band.first_line + k : 3 * (band.first_line + k) + band.window;
            const float v = left[i];
            left[i] = v * band.left;
            right[i] = v * band.right;
        }
    }
    st.nonzero_lines[0] = st.nonzero_lines[1] = used;
}

}  // namespace layerdec
