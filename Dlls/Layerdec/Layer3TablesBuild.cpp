// The Layer III tables computed once: gains, x^(4/3), intensity ratios,
// alias butterflies, IMDCT windows and kernels.
#include <cmath>
#include <numbers>

#include "Layer3.h"

namespace layerdec {

// Fills every table in double precision and narrows each entry to float when storing it. No table
// reads another, so the blocks may be reordered, but both intensity tables share the M/S boost.
// layer3_tables() runs this on its first call and then returns the same const object.
Layer3Tables::Layer3Tables() {
    using std::numbers::pi;
    // Four steps halve the gain: entry 46 is 1, entry 50 is 0.5.
    for (int j = 0; j < kGainEntries; ++j) gain[j] = static_cast<float>(std::pow(2.0, -(j - 256 + 210) / 4.0));
    for (int x = 0; x <= kMaxValue; ++x) {
        const auto magnitude = static_cast<float>(std::pow(x, 4.0 / 3.0));
        // Biasing by kMaxValue lets a signed value index directly: 8 finds 16, -8 finds -16.
        signed_pow43[static_cast<std::size_t>(kMaxValue + x)] = magnitude;
        signed_pow43[static_cast<std::size_t>(kMaxValue - x)] = -magnitude;
    }

    // M/S frames carry 1/sqrt(2) in every gain; intensity bands take it back.
    for (int ms = 0; ms < 2; ++ms) {
        const double boost = ms ? std::numbers::sqrt2 : 1.0;
        for (int pos = 0; pos < 16; ++pos) {
            double left = 0, right = 0;
            // The tangent has a pole at position 6, so its limit is stored directly. Position 3
            // gives 0.5 on both sides before the boost; positions 7-15 stay 0, 0.
            if (pos == 6) {
                left = 1, right = 0;
            } else if (pos < 6) {
                const double t = std::tan(pos * pi / 12);
                left = t / (1 + t), right = 1 / (1 + t);
            }
            is_mpeg1[ms][pos][0] = static_cast<float>(left * boost);
            is_mpeg1[ms][pos][1] = static_cast<float>(right * boost);
        }
        for (int scale = 0; scale < 2; ++scale) {
            const double io = scale ? std::sqrt(0.5) : std::pow(2.0, -0.25);
            for (int pos = 0; pos < 32; ++pos) {
                double left = 1, right = 1;
                // Odd positions attenuate left, even ones right. With scale 1, position 3 gives
                // 0.5, 1 and position 4 gives 1, 0.5.
                if (pos & 1)
                    left = std::pow(io, (pos + 1) / 2);
                else if (pos)
                    right = std::pow(io, pos / 2);
                is_lsf[ms][scale][pos][0] = static_cast<float>(left * boost);
                is_lsf[ms][scale][pos][1] = static_cast<float>(right * boost);
            }
        }
    }

    static constexpr double kAliasCoef[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        // Normalising keeps cs² + ca² = 1, so each butterfly is a rotation: -0.6 gives about 0.857
        // and -0.514.
        const double norm = std::sqrt(1 + kAliasCoef[i] * kAliasCoef[i]);
        alias_cs[i] = static_cast<float>(1 / norm);
        alias_ca[i] = static_cast<float>(kAliasCoef[i] / norm);
    }

    for (int i = 0; i < 36; ++i) {
        // The half-sample offset makes the squares of entries i and i + 18 sum to 1, which
        // overlap-add relies on.
        const double long_win = std::sin(pi / 36 * (i + 0.5));
        window[0][i] = static_cast<float>(long_win);
        // Start block: long rise, flat, short fall, zeros.
        window[1][i] = static_cast<float>(i < 18 ? long_win : i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12 * (i - 18 + 0.5)) : 0.0);
        // Stop block: zeros, short rise, flat, long fall.
        window[3][i] = static_cast<float>(i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12 * (i - 6 + 0.5)) : i < 18 ? 1.0 : long_win);
        window[2][i] = i < 12 ? static_cast<float>(std::sin(pi / 12 * (i + 0.5))) : 0.0f;
    }
    // The largest angle is 35π/72, just below π/2, so no divisor reaches zero.
    for (int k = 0; k < 18; ++k) imdct.dct4_pre[k] = static_cast<float>(1 / (2 * std::cos((2 * k + 1) * pi / 72)));
    for (int k = 0; k < 9; ++k) imdct.dct2_18_odd[k] = static_cast<float>(1 / (2 * std::cos((2 * k + 1) * pi / 36)));
    for (int m = 0; m < 9; ++m)
        for (int k = 0; k < 9; ++k) imdct.dct2_9[m][k] = static_cast<float>(std::cos(m * (2 * k + 1) * pi / 18));
    for (int n = 0; n < 6; ++n)
        for (int k = 0; k < 6; ++k) dct4_6[n][k] = static_cast<float>(std::cos(pi / 6 * (n + 0.5) * (k + 0.5)));
}

const Layer3Tables& layer3_tables() {
    static const Layer3Tables instance;
    return instance;
}

}  // namespace layerdec
