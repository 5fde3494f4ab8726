// Every processor group's synthesis kernels give the same bytes as the
// portable ones, on random input and on extreme values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "CpuLevel.h"
#include "Synthesis.h"
#include "kernels/SynthesisKernels.h"

namespace {

using layerdec::CpuLevel;
// The twin tests walk this list and skip a group the processor cannot run, so a new kernel group
// is covered once its level is added here.
constexpr CpuLevel kTwinLevels[] = {CpuLevel::Sse2, CpuLevel::Avx2};

// Runs both kernels on the same random history and window and compares raw bytes, so a difference
// in the last bit fails. The output arrays start uninitialised, so each kernel has to write all
// 256 samples. A fatal failure returns from this helper only, not from the calling test.
void expect_same_window_sums(layerdec::WindowFn portable, layerdec::WindowFn twin, std::mt19937& rng,
                             double magnitude) {
    std::uniform_real_distribution<double> dist(-magnitude, magnitude);
    constexpr int kStride = 29;  // 15 columns of history, 8 slots, rows not aligned
    std::vector<float> rows(64 * kStride + 8);
    alignas(32) float window[16 * 32];
    for (auto& v : rows) v = static_cast<float>(dist(rng));
    for (auto& w : window) w = static_cast<float>(dist(rng));
    std::int16_t a[32 * 8], b[32 * 8];
    // Starting 16 floats in leaves room for the 15 history columns before the first slot. The last
    // slot of the last row is at 16 + 63 x 29 + 7 = 1850, inside the 1864 floats.
    portable(rows.data() + 16, kStride, window, a);
    twin(rows.data() + 16, kStride, window, b);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
}

TEST(SynthesisKernels, TwinsMatchPortable) {
    const auto& portable = layerdec::synthesis_kernels(CpuLevel::Portable);
    for (CpuLevel level : kTwinLevels) {
        if (!layerdec::cpu_supports(level)) continue;
        const auto& twin = layerdec::synthesis_kernels(level);
        SCOPED_TRACE(twin.name);
        std::mt19937 rng(7);
        // Huge values overflow to infinities and NaN, tiny ones are
        // denormal, the middle ones cross the clipping limits.
        for (int round = 0; round < 500; ++round) {
            // Of every five rounds one is huge, one tiny, one at 1.0 and two at 400, where a
            // single product can reach 160000 and so pass the 16-bit range.
            const double magnitude = round % 5 == 0 ? 1e30 : round % 5 == 1 ? 1e-30 : round % 5 == 2 ? 1.0 : 400.0;
            expect_same_window_sums(portable.window, twin.window, rng, magnitude);
        }
    }
}

TEST(SynthesisKernels, DctTwinsMatchPortable) {
    const auto& portable = layerdec::synthesis_kernels(CpuLevel::Portable);
    // Both kernels get their coefficients from this one set of tables, so a mismatch can only come
    // from the kernels.
    const layerdec::SynthesisTables tables(32767.0, CpuLevel::Portable);
    for (CpuLevel level : kTwinLevels) {
        if (!layerdec::cpu_supports(level)) continue;
        const auto& twin = layerdec::synthesis_kernels(level);
        std::mt19937 rng(11);
        for (int round = 0; round < 300; ++round) {
            const float magnitude = round % 4 == 0 ? 1e30f : round % 4 == 1 ? 1e-30f : 2.0f;
            std::uniform_real_distribution<float> dist(-magnitude, magnitude);
            constexpr int kStride = 11;  // rows of the block need not be aligned
            // The output stride of 9 leaves one column beyond the eight slots. It starts at zero
            // in both arrays and is compared too, so a twin that writes too wide is caught.
            float in[32 * kStride + 8], a[64 * 9] = {}, b[64 * 9] = {};
            // Every seventh round is all zeros. The byte comparison tells -0 from +0, which
            // comparing floats would not.
            for (float& v : in) v = round % 7 == 0 ? 0.0f : dist(rng);
            portable.vectors(in + 1, kStride, tables.dct_coef, a, 9);
            twin.vectors(in + 1, kStride, tables.dct_coef, b, 9);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << twin.name << " round " << round;
        }
    }
}

// The synthesis vectors from the fast DCT against the direct sum of their
// definition.
TEST(SynthesisKernels, VectorsMatchTheirDefinition) {
    // The twin tests only show that kernels agree with each other; this one ties the portable
    // kernel to the right values. Rows are subbands on input and vector values on output, columns
    // are time slots.
    const layerdec::SynthesisTables tables(32767.0, CpuLevel::Portable);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    float in[32][8], v[64][8];
    for (auto& row : in)
        for (float& x : row) x = dist(rng);
    tables.kernels->vectors(in[0], 8, tables.dct_coef, v[0], 8);
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < 64; ++i) {
            double want = 0;
            for (int k = 0; k < 32; ++k) want += in[k][s] * std::cos((16 + i) * (2 * k + 1) * std::numbers::pi / 64.0);
            // The tolerance is absolute because a sum of 32 terms can cancel to nearly zero while
            // the float rounding error of its terms remains.
            EXPECT_NEAR(v[i][s], want, 2e-5) << "slot " << s << " value " << i;
        }
}

// The Layer III long-block IMDCT: outputs and updated overlap, for runs of
// subbands that end at every multiple of 4 (whole and partial vectors).
TEST(SynthesisKernels, ImdctTwinsMatchPortable) {
    const auto& portable = layerdec::synthesis_kernels(CpuLevel::Portable);
    // Random constants are enough, since the twins must agree for whatever constants they are
    // given. The outputs are therefore not a real transform.
    layerdec::ImdctConstants constants;
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (auto& v : constants.dct4_pre) v = unit(rng);
    for (auto& v : constants.dct2_18_odd) v = unit(rng);
    for (auto& row : constants.dct2_9)
        for (auto& v : row) v = unit(rng);
    for (CpuLevel level : kTwinLevels) {
        if (!layerdec::cpu_supports(level)) continue;
        const auto& twin = layerdec::synthesis_kernels(level);
        SCOPED_TRACE(twin.name);
        for (int round = 0; round < 40; ++round) {
            const float magnitude = round % 4 == 0 ? 1e30f : round % 4 == 1 ? 1e-30f : 3000.0f;
            std::uniform_real_distribution<float> dist(-magnitude, magnitude);
            const int end_sb = 4 * (1 + round % 8);
            std::vector<float> xr(576), window(36), overlap_a(18 * 32), slots_a(32 * 24, 0.0f);
            for (float& v : xr) v = dist(rng);
            for (float& v : window) v = unit(rng);
            for (float& v : overlap_a) v = dist(rng);
            // The overlap is both read and updated by the kernel, so the twin needs its own copy
            // taken before the portable call.
            auto overlap_b = overlap_a;
            auto slots_b = slots_a;
            // Each row of 24 receives 18 slots from column 3 on. The columns around them and the
            // rows from end_sb up are compared as well, which exposes stray writes by a twin.
            portable.imdct_long(constants, xr.data(), window.data(), overlap_a.data(), slots_a.data() + 3, 24, end_sb);
            twin.imdct_long(constants, xr.data(), window.data(), overlap_b.data(), slots_b.data() + 3, 24, end_sb);
            ASSERT_EQ(std::memcmp(overlap_a.data(), overlap_b.data(), overlap_a.size() * sizeof(float)), 0) << round;
            ASSERT_EQ(std::memcmp(slots_a.data(), slots_b.data(), slots_a.size() * sizeof(float)), 0) << round;
        }
    }
}

// Layer III requantisation by table, every run length up to two vectors
// and a few more.
TEST(SynthesisKernels, RequantiseTwinsMatchPortable) {
    const auto& portable = layerdec::synthesis_kernels(CpuLevel::Portable);
    std::mt19937 rng(17);
    std::vector<float> table(2 * 8206 + 1);
    std::uniform_real_distribution<float> dist(-1e4f, 1e4f);
    for (float& v : table) v = dist(rng);
    // Points at the middle of the table so that signed values index it directly: -8206 reaches the
    // first element and 8206 the last.
    const float* powers = table.data() + 8206;
    std::uniform_int_distribution<int> value(-8206, 8206);
    for (CpuLevel level : kTwinLevels) {
        if (!layerdec::cpu_supports(level)) continue;
        const auto& twin = layerdec::synthesis_kernels(level);
        SCOPED_TRACE(twin.name);
        for (int count = 0; count < 21; ++count) {
            std::vector<int> values(static_cast<std::size_t>(count));
            for (int& v : values) v = value(rng);
            // The extra element keeps its 7.0 unless a kernel writes past count. With count 0 it
            // is the only element, so nothing may be written.
            std::vector<float> a(values.size() + 1, 7.0f), b(values.size() + 1, 7.0f);
            const float gain = dist(rng);
            portable.requantise(powers, values.data(), gain, a.data(), count);
            twin.requantise(powers, values.data(), gain, b.data(), count);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << count;
        }
    }
}

TEST(SynthesisKernels, WholeFilterBankIsIdenticalAcrossGroups) {
    const layerdec::SynthesisTables portable(32767.0, CpuLevel::Portable);
    for (CpuLevel level : kTwinLevels) {
        if (!layerdec::cpu_supports(level)) continue;
        const layerdec::SynthesisTables twin(32767.0, level);
        SCOPED_TRACE(twin.kernels->name);
        // Each channel carries its synthesis history from block to block, so both must be fed the
        // same sequence of blocks from the start.
        layerdec::SynthesisChannel a, b;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
        std::vector<std::int16_t> pa(32 * 40), pb(32 * 40);
        for (int block = 0; block < 20; ++block) {
            // Neither length is a multiple of 8: 18 leaves 2 slots over and 36 leaves 4, so groups
            // of eight slots cannot cover a block evenly.
            const int slots = block % 2 ? 36 : 18;
            float sub[32][layerdec::kBlockStride];
            for (auto& row : sub)
                for (float& v : row) v = dist(rng);
            layerdec::synthesise_block(portable, a, sub[0], slots, pa.data());
            layerdec::synthesise_block(twin, b, sub[0], slots, pb.data());
            ASSERT_EQ(pa, pb) << block;
        }
    }
}

}  // namespace

namespace {

// The decoder runs the kernels of the process's processor level:
// ORVEX_CPU_LEVEL=0 (a second run of these tests sets it) the portable ones.
TEST(SynthesisKernels, ProcessLevelChoosesTheKernels) {
    const CpuLevel level = layerdec::detect_cpu_level();
    // The process level is an upper limit, not a promise. Comparing as integers relies on both
    // enumerations ranking the levels in the same order.
    EXPECT_LE(static_cast<int>(level), static_cast<int>(platform::process_cpu_level()));
    if (platform::process_cpu_level() == platform::CpuLevel::Portable) {
        EXPECT_EQ(level, CpuLevel::Portable);
    }
    EXPECT_TRUE(layerdec::cpu_supports(level));
}

}  // namespace
