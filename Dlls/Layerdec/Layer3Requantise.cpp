// Layer III requantisation: |v|^(4/3) times one gain-table entry per band
// and window; short blocks are written in the window-interleaved order the
// short IMDCT reads (line f of window w at 3 f + w).
#include <algorithm>
#include <cstring>

#include "Layer3.h"
#include "Layer3Tables.h"

namespace layerdec {
namespace {

// sign(v) |v|^(4/3) x gain, from the signed table (the same value as
// negating the product of the magnitude).
inline float requantise_value(const Layer3Tables& t, int v, float gain) { return t.pow43(v) * gain; }

inline float gain_at(const Layer3Tables& t, int index) {
    return t.gain[std::clamp(index, 0, Layer3Tables::kGainEntries - 1)];
}

}  // namespace

int requantise(const GranuleChannel& gc, const ScaleFactors& sf, int rate_index, int lines, int gain_shift,
               const int* values, float* xr) {
    const Layer3Tables& t = layer3_tables();
    const BandLayout& bands = kBandLayouts[rate_index];
    const float* powers = t.signed_pow43.data() + Layer3Tables::kMaxValue;
    const RequantiseFn requantise_lines = t.synthesis.kernels->requantise;
    // Lines past the decoded ones are zero; short blocks interleave, so
    // there every line is cleared first.
    const bool is_short_block = gc.window_switching && gc.block_type == 2;
    if (is_short_block)
        std::memset(xr, 0, 576 * sizeof(float));
    else if (lines < 576)
        std::memset(xr + lines, 0, static_cast<std::size_t>(576 - lines) * sizeof(float));
    const int base = 256 - gc.global_gain + gain_shift;
    const int sf_shift = 1 + gc.scalefac_scale;
    int last_nonzero = -1;

    const bool is_short = gc.window_switching && gc.block_type == 2;
    int long_bands = is_short ? 0 : 22;
    int first_short = 13;
    if (is_short) {
        first_short = 0;
        if (gc.mixed_block) {
            while (long_bands < 22 && bands.long_start[long_bands + 1] <= 36) ++long_bands;
            first_short = 0;
            while (first_short < 13 && 3 * bands.short_start[first_short] < 36) ++first_short;
        }
    }
    for (int b = 0; b < long_bands; ++b) {
        const int start = bands.long_start[b];
        const int end = std::min<int>(bands.long_start[b + 1], lines);
        if (start >= end) break;
        const int sfv = sf.l[b] + (sf.preflag ? kPretab[b] : 0);
        const float g = gain_at(t, base + (sfv << sf_shift));
        requantise_lines(powers, values + start, g, xr + start, end - start);
    }
    if (!is_short) {
        last_nonzero = lines - 1;
        while (last_nonzero >= 0 && values[last_nonzero] == 0) --last_nonzero;
    } else {
        for (int b = 0; b < long_bands; ++b)
            for (int i = bands.long_start[b]; i < std::min<int>(bands.long_start[b + 1], lines); ++i)
                if (values[i]) last_nonzero = i;
        for (int b = first_short; b < 13; ++b) {
            const int start = bands.short_start[b];
            const int width = bands.short_start[b + 1] - start;
            for (int w = 0; w < 3; ++w) {
                const int src = 3 * start + w * width;
                if (src >= lines) break;
                const float g = gain_at(t, base + 8 * gc.subblock_gain[w] + (sf.s[b][w] << sf_shift));
                for (int k = 0; k < width && src + k < lines; ++k) {
                    const int v = values[src + k];
                    if (!v) continue;
                    const int dest = 3 * (start + k) + w;
                    xr[dest] = requantise_value(t, v, g);
                    last_nonzero = std::max(last_nonzero, dest);
                }
            }
        }
    }
    return last_nonzero + 1;
}

}  // namespace layerdec
