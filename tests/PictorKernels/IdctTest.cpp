#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "IdctPrimitives.h"
#include "Kernels.h"
#include "PixelKernels.h"

namespace orvex::pictor {
namespace {

using Block = std::array<std::int16_t, 64>;

// Every form of the whole transform: the portable one, the SSE2 one, and what
// SelectIdct hands each group.
std::vector<std::pair<std::string, IdctFn>> all_forms() {
    std::vector<std::pair<std::string, IdctFn>> forms = {{"IdctMmx", &IdctMmx}, {"IdctIsse", &IdctIsse}};
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        forms.emplace_back("group " + std::to_string(g), SelectIdct(g).transform);
    }
    return forms;
}

// The IEEE 1180 test procedure: random pixel blocks in [-L, H] from the
// standard's generator, a double-precision forward DCT rounded and clipped to
// [-2048, 2047], the double-precision inverse as reference, outputs clipped to
// [-256, 255], 10000 blocks per range and sign.
class Ieee1180 {
public:
    Ieee1180() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                m_c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    }

    struct Stats {
        int peak = 0;
        double worstPixelMse = 0, overallMse = 0, worstPixelMean = 0, overallMean = 0;
    };

    Stats run(IdctFn idct, int low, int high, int sign, int blocks) {
        m_seed = 1;
        double sum[64] = {}, sumSquares[64] = {};
        Stats stats;
        for (int n = 0; n < blocks; ++n) {
            double pixels[64], coefficients[64], reference[64];
            for (double& p : pixels) p = sign * next(low, high);
            transform(pixels, coefficients, true);
            Block block;
            for (int i = 0; i < 64; ++i) {
                coefficients[i] = std::clamp(std::floor(coefficients[i] + 0.5), -2048.0, 2047.0);
                block[i] = static_cast<std::int16_t>(coefficients[i]);
            }
            transform(coefficients, reference, false);
            idct(block.data(), 0xFF);
            for (int i = 0; i < 64; ++i) {
                const int want = std::clamp(static_cast<int>(std::floor(reference[i] + 0.5)), -256, 255);
                const int got = std::clamp(static_cast<int>(block[i]), -256, 255);
                const int error = got - want;
                sum[i] += error;
                sumSquares[i] += error * error;
                stats.peak = std::max(stats.peak, std::abs(error));
            }
        }
        for (int i = 0; i < 64; ++i) {
            stats.worstPixelMse = std::max(stats.worstPixelMse, sumSquares[i] / blocks);
            stats.worstPixelMean = std::max(stats.worstPixelMean, std::fabs(sum[i]) / blocks);
            stats.overallMse += sumSquares[i];
            stats.overallMean += sum[i];
        }
        stats.overallMse /= 64.0 * blocks;
        stats.overallMean /= 64.0 * blocks;
        return stats;
    }

private:
    // The generator of the standard's test procedure.
    int next(int low, int high) {
        m_seed = m_seed * 1103515245u + 12345u;
        const double x = static_cast<double>(m_seed & 0x7ffffffe) / static_cast<double>(0x7fffffff);
        return static_cast<int>(x * (low + high + 1)) - low;
    }
    // forward: out[u][v] = sum c[u][x] c[v][y] in[x][y]; inverse: the transpose.
    void transform(const double* in, double* out, bool forward) const {
        double tmp[64];
        for (int a = 0; a < 8; ++a)
            for (int v = 0; v < 8; ++v) {
                double s = 0;
                for (int y = 0; y < 8; ++y) s += (forward ? m_c[v][y] : m_c[y][v]) * in[a * 8 + y];
                tmp[a * 8 + v] = s;
            }
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) {
                double s = 0;
                for (int x = 0; x < 8; ++x) s += (forward ? m_c[u][x] : m_c[x][u]) * tmp[x * 8 + v];
                out[u * 8 + v] = s;
            }
    }

    double m_c[8][8];
    std::uint32_t m_seed = 1;
};

TEST(Idct, MeetsIeee1180AccuracyLimits) {
    struct Range {
        int low, high;
    };
    Ieee1180 ieee;
    for (auto [name, idct] : all_forms()) {
        if (name.rfind("group", 0) == 0) continue;  // the groups reuse these two forms
        for (Range range : {Range{256, 255}, Range{5, 5}, Range{300, 300}}) {
            for (int sign : {1, -1}) {
                const auto s = ieee.run(idct, range.low, range.high, sign, 10000);
                SCOPED_TRACE(name + " L=" + std::to_string(range.low) + " H=" + std::to_string(range.high) +
                             " sign=" + std::to_string(sign));
                EXPECT_LE(s.peak, 1);
                EXPECT_LE(s.worstPixelMse, 0.06);
                EXPECT_LE(s.overallMse, 0.02);
                EXPECT_LE(s.worstPixelMean, 0.015);
                EXPECT_LE(std::fabs(s.overallMean), 0.0015);
            }
        }
    }
}

TEST(Idct, ZeroBlockStaysZeroAndDcOnlyGivesFlatBlock) {
    for (auto [name, idct] : all_forms()) {
        SCOPED_TRACE(name);
        Block zero{};
        idct(zero.data(), 0xFF);
        EXPECT_EQ(zero, Block{});
        for (int d : {-256, -1, 0, 1, 7, 255}) {
            Block b{};
            b[0] = static_cast<std::int16_t>(8 * d);
            idct(b.data(), 0xFF);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], d) << "d=" << d << " i=" << i;
        }
    }
}

TEST(Idct, RowStageOfDcIs64TimesDc) {
    Block b{};
    b[0] = 8 * 5;
    IdctRow(b.data(), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], 64 * 5);
}

TEST(Idct, RowWeightsFollowTheirFormula) {
    const double factors[4] = {1.0, std::sqrt(2.0) * std::cos(M_PI / 16), std::sqrt(2.0) * std::cos(2 * M_PI / 16),
                               std::sqrt(2.0) * std::cos(3 * M_PI / 16)};
    for (int t = 0; t < 4; ++t) {
        for (int k = 1; k < 8; ++k) {
            const double w = k == 4 ? 16384 * factors[t] : 16384 * factors[t] * std::sqrt(2.0) * std::cos(k * M_PI / 16);
            EXPECT_EQ(idct::kRowWeights[t][k], std::lround(w)) << "table " << t << " k " << k;
        }
    }
}

// The coefficient matrix that block decoders and the SIMD form build on
// describes the row stage: a unit-scaled impulse at input k gives
// coefficient(n, k) at output n.
TEST(Idct, RowCoefficientsDescribeTheRowStage) {
    for (int row = 0; row < 8; ++row) {
        for (int k = 0; k < 8; ++k) {
            Block b{};
            b[row * 8 + k] = 2048;  // (c * 2048 + 1024) >> 11 == c
            idct::row_stage(b.data() + row * 8, row);
            for (int n = 0; n < 8; ++n)
                EXPECT_EQ(b[row * 8 + n], idct::row_coefficient(idct::kRowTableOfRow[row], n, k)) << row << k << n;
        }
    }
}

// A clear mask bit leaves its row alone: a block with only the column stage
// to run (mask 0) equals the column stage of the untouched rows.
TEST(Idct, RowMaskSkipsRows) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(-300, 300);
    for (auto [name, idct] : all_forms()) {
        SCOPED_TRACE(name);
        for (unsigned mask : {0x00u, 0x01u, 0x5Au, 0xFFu}) {
            Block in;
            for (auto& v : in) v = static_cast<std::int16_t>(value(rng));
            Block expected = in;
            for (int r = 0; r < 8; ++r)
                if (mask & (1u << r)) idct::row_stage(expected.data() + r * 8, r);
            idct::column_stage(expected.data(), 8);
            Block got = in;
            idct(got.data(), mask);
            EXPECT_EQ(got, expected) << "mask " << mask;
        }
    }
}

// The column stage saturates its sums: two full-scale inputs that would wrap
// to a negative sum give the largest positive output instead.
TEST(Idct, ColumnStageClipsRatherThanWraps) {
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        Block b{};
        for (int i = 0; i < 8; ++i) b[i] = b[32 + i] = 32767;
        SelectIdct(g).columns(b.data());
        for (int i = 0; i < 8; ++i) {
            for (int r : {0, 3, 4, 7}) EXPECT_EQ(b[r * 8 + i], 511) << "group " << g << " row " << r;
            for (int r : {1, 2, 5, 6}) EXPECT_EQ(b[r * 8 + i], 0) << "group " << g << " row " << r;
        }
    }
}

// Every form gives the portable values bit for bit, on random blocks of every
// magnitude and on saturating extremes.
TEST(Idct, FormsAgreeWithPortableOnRandomAndExtremeBlocks) {
    std::mt19937 rng(1180);
    std::vector<Block> blocks;
    for (int limit : {1, 16, 300, 2048, 32767}) {
        std::uniform_int_distribution<int> value(-limit - 1, limit);
        for (int n = 0; n < 300; ++n) {
            Block b;
            for (auto& v : b) v = static_cast<std::int16_t>(value(rng));
            blocks.push_back(b);
        }
    }
    for (std::int16_t extreme : {std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{2047}, std::int16_t{-2048}}) {
        Block all;
        all.fill(extreme);
        blocks.push_back(all);
        Block alternating;
        for (int i = 0; i < 64; ++i) alternating[i] = static_cast<std::int16_t>((i + i / 8) % 2 ? extreme : -extreme - 1);
        blocks.push_back(alternating);
    }
    for (auto [name, idct] : all_forms()) {
        SCOPED_TRACE(name);
        for (const Block& in : blocks) {
            Block expected = in;
            IdctMmx(expected.data(), 0xFF);
            Block got = in;
            idct(got.data(), 0xFF);
            ASSERT_EQ(got, expected);
        }
    }
    // The separate column stages agree too (four-lane primitive and whole-block forms).
    for (const Block& in : blocks) {
        Block expected = in;
        IdctColumns(expected.data());
        IdctColumns(expected.data() + 4);
        for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
            Block got = in;
            SelectIdct(g).columns(got.data());
            ASSERT_EQ(got, expected) << "group " << g;
        }
    }
}

// The fused block decoders add coefficient x row basis into 32-bit row sums
// and end with the group's finish routine: the same values as the whole
// transform of the coefficients, in every group, with the short cut for a
// block of row 0 alone too.
TEST(Idct, FinishOfRowSumsMatchesTheWholeTransform) {
    std::mt19937 rng(64);
    for (int n = 0; n < 4000; ++n) {
        Block in{};
        const int count = 1 + static_cast<int>(rng() % 64);
        const int range = (n % 3 == 0) ? 4096 : (n % 3 == 1 ? 64 : 8);
        const unsigned positions = n % 4 == 0 ? 8 : 64;  // every fourth block: row 0 only
        for (int k = 0; k < count; ++k)
            in[rng() % positions] = static_cast<std::int16_t>(static_cast<int>(rng() % range) - range / 2);
        std::int32_t sums[64] = {};
        unsigned rows = 0;
        for (int i = 0; i < 64; ++i) {
            if (!in[i]) continue;
            rows |= 1u << (i >> 3);
            for (int x = 0; x < 8; ++x) sums[(i & ~7) + x] += in[i] * idct::kRowBasis.w[i][x];
        }
        Block expected = in;
        IdctMmx(expected.data(), 0xFF);
        for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
            Block got{};
            SelectIdct(g).finish(sums, rows == 1 ? 1 : 0xFF, got.data());
            ASSERT_EQ(got, expected) << "group " << g << " block " << n;
        }
    }
}

}  // namespace
}  // namespace orvex::pictor
