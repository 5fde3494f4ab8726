// Every processor group's synthesis kernels give the same bytes as the
// portable ones, on random input and on extreme values.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Synthesis.h"
#include "kernels/SynthesisKernels.h"

namespace {

template <typename T>
void expect_same_window_sums(layerdec::WindowFn<T> portable, layerdec::WindowFn<T> twin, std::mt19937& rng,
                             double magnitude) {
    std::uniform_real_distribution<double> dist(-magnitude, magnitude);
    alignas(32) T rows_data[16][32 + 8];
    alignas(32) T window[16 * 32];
    for (auto& row : rows_data)
        for (auto& v : row) v = static_cast<T>(dist(rng));
    for (auto& w : window) w = static_cast<T>(dist(rng));
    const T* rows[16];
    for (int a = 0; a < 16; ++a) rows[a] = rows_data[a] + (a & 7);  // unaligned rows too
    T a[32], b[32];
    portable(rows, window, a);
    twin(rows, window, b);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0);
}

TEST(SynthesisKernels, TwinsMatchPortable) {
    using layerdec::CpuLevel;
    const auto& portable = layerdec::synthesis_kernels(CpuLevel::Portable);
    for (CpuLevel level : {CpuLevel::Avx2}) {
        if (!layerdec::cpu_supports(level)) continue;
        const auto& twin = layerdec::synthesis_kernels(level);
        SCOPED_TRACE(twin.name);
        std::mt19937 rng(7);
        for (int round = 0; round < 500; ++round) {
            const double magnitude = round % 5 == 0 ? 1e30 : round % 5 == 1 ? 1e-30 : 40000.0;
            expect_same_window_sums<float>(portable.window_float, twin.window_float, rng, magnitude);
            expect_same_window_sums<double>(portable.window_double, twin.window_double, rng, magnitude);
        }
    }
}

TEST(SynthesisKernels, DctTwinsMatchPortable) {
    using layerdec::CpuLevel;
    const auto& portable = layerdec::synthesis_kernels(CpuLevel::Portable);
    const layerdec::SynthesisTables<float> tables(32767.0, CpuLevel::Portable);
    for (CpuLevel level : {CpuLevel::Avx2}) {
        if (!layerdec::cpu_supports(level)) continue;
        const auto& twin = layerdec::synthesis_kernels(level);
        std::mt19937 rng(11);
        for (int round = 0; round < 500; ++round) {
            const float magnitude = round % 4 == 0 ? 1e30f : round % 4 == 1 ? 1e-30f : 2.0f;
            std::uniform_real_distribution<float> dist(-magnitude, magnitude);
            float in[32], a[32], b[32];
            for (float& v : in) v = round % 7 == 0 ? 0.0f : dist(rng);
            portable.dct_float(in, tables.dct_matrix[0].data(), a);
            twin.dct_float(in, tables.dct_matrix[0].data(), b);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << twin.name << " round " << round;
        }
    }
}

TEST(SynthesisKernels, WholeFilterBankIsIdenticalAcrossGroups) {
    using layerdec::CpuLevel;
    if (!layerdec::cpu_supports(CpuLevel::Avx2)) GTEST_SKIP() << "no AVX2";
    const layerdec::SynthesisTables<float> portable(32767.0, CpuLevel::Portable);
    const layerdec::SynthesisTables<float> twin(32767.0, CpuLevel::Avx2);
    layerdec::SynthesisChannel<float> a, b;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
    std::vector<std::int16_t> pa(32), pb(32);
    for (int slot = 0; slot < 200; ++slot) {
        float sub[32];
        for (float& v : sub) v = dist(rng);
        layerdec::synthesise_slot(portable, a, sub, pa.data(), 1);
        layerdec::synthesise_slot(twin, b, sub, pb.data(), 1);
        ASSERT_EQ(pa, pb) << slot;
    }
}

}  // namespace
