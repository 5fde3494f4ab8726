// Every processor group's kernels give the portable kernels' samples, bit
// for bit: on every fixture, in native and downmixed layouts, and on frames
// whose blocks switch to the short transform; and each kernel on its own
// with random and extreme inputs (full-scale blocks that clip, negative
// shifts that saturate, coefficient gains of either sign as coupled bands
// with a phase flag use).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "Ac3TestSupport.h"
#include "CpuLevel.h"

namespace chorus::test {
namespace {

std::vector<std::int16_t> DecodeWith(const TransformKernels& kernels, const std::vector<Frame>& frames,
                                     const Ac3Params& params) {
    Ac3Core core(kernels);
    const int channels = kOutputChannels[params.outputMode] + params.lfe;
    std::vector<std::int16_t> all, pcm(static_cast<std::size_t>(kSamplesPerFrame * channels));
    for (const Frame& f : frames) {
        core.DecodeFrame(f.data(), f.size(), pcm.data(), params);
        all.insert(all.end(), pcm.begin(), pcm.end());
    }
    return all;
}

std::vector<const TransformKernels*> SimdTables() {
    std::vector<const TransformKernels*> tables;
    for (const TransformKernels* k : {Sse2TransformKernels(), Avx2TransformKernels(), Avx512TransformKernels()})
        if (k != nullptr) tables.push_back(k);
    return tables;
}

TEST(Kernels, EveryTableMatchesThePortableOne) {
    const std::vector<const TransformKernels*> tables = SimdTables();
    if (tables.empty()) GTEST_SKIP() << "no SIMD kernels on this processor";
    const std::string any = FixturePath("l51_48k_448k.ac3");
    if (any.empty()) GTEST_SKIP() << "fixtures missing";
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(any).parent_path())) {
        std::vector<Frame> frames = ReadFrames(entry.path().string());
        if (frames.size() > 12) frames.resize(12);
        // Switch every other block of every channel to the short transform.
        std::vector<Frame> switched = frames;
        for (Frame& f : switched) {
            Ac3Core probe;
            std::vector<std::int16_t> scratch(kSamplesPerFrame * 6);
            if (probe.DecodeFrame(f.data(), f.size(), scratch.data(), Ac3Params{}) != Ac3Status::Ok) continue;
            for (int b = 1; b < 6; b += 2)
                SetBits(f, probe.positions().blockStart[b], probe.header().nfchans, 0x1F);
            FixCrcs(f);
        }
        for (int mode : {7, 2}) {  // pass-through, and mixed before or after the transform
            Ac3Params p;
            p.outputMode = static_cast<std::int16_t>(mode);
            static constexpr int kLayout[8][5] = {{0, 2}, {1}, {0, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3},
                                                  {0, 2, 3, 4}, {0, 1, 2, 3, 4}};
            for (int k = 0; k < kOutputChannels[mode]; ++k) p.channelMap[kLayout[mode][k]] = k;
            p.channelMap[5] = kOutputChannels[mode];
            for (const auto* set : {&frames, &switched}) {
                const std::vector<std::int16_t> reference = DecodeWith(PortableTransformKernels(), *set, p);
                for (const TransformKernels* k : tables) {
                    EXPECT_EQ(reference, DecodeWith(*k, *set, p))
                        << k->name << " " << entry.path().filename() << " mode " << mode;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

TEST(Kernels, EachKernelMatchesThePortableOneOnExtremeInputs) {
    const std::vector<const TransformKernels*> tables = SimdTables();
    if (tables.empty()) GTEST_SKIP() << "no SIMD kernels on this processor";
    const TransformKernels& portable = PortableTransformKernels();
    std::mt19937 rng(12345);
    for (int round = 0; round < 64; ++round) {
        // Magnitudes from small to far past the clamps: 2^(8..31).
        const int bits = 8 + round % 24;
        std::uniform_int_distribution<std::int32_t> value(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
        std::vector<std::int32_t> coef(256), block(512), delay(256);
        for (auto& v : coef) v = value(rng);
        for (auto& v : block) v = value(rng);
        for (auto& v : delay) v = value(rng);
        std::vector<std::int16_t> mant(256);
        std::vector<std::int8_t> exps(256);
        std::uniform_int_distribution<int> m16(-32768, 32767), e(0, 24), g(-32767, 32767), base(-12, 12);
        for (auto& v : mant) v = static_cast<std::int16_t>(m16(rng));
        for (auto& v : exps) v = static_cast<std::int8_t>(e(rng));
        const std::int32_t gain = g(rng);
        const int shiftBase = base(rng);

        for (bool shortBlocks : {false, true}) {
            std::vector<std::int32_t> expected(512), got(512);
            portable.inverseTransform(coef.data(), shortBlocks, expected.data());
            for (const TransformKernels* k : tables) {
                k->inverseTransform(coef.data(), shortBlocks, got.data());
                EXPECT_EQ(expected, got) << k->name << " transform, round " << round << " short " << shortBlocks;
            }
        }
        std::vector<std::int16_t> expectedPcm(256), gotPcm(256);
        std::vector<std::int32_t> expectedDelay = delay, gotDelay;
        portable.windowOverlap(block.data(), expectedDelay.data(), expectedPcm.data());
        for (const TransformKernels* k : tables) {
            gotDelay = delay;
            k->windowOverlap(block.data(), gotDelay.data(), gotPcm.data());
            EXPECT_EQ(expectedPcm, gotPcm) << k->name << " window, round " << round;
            EXPECT_EQ(expectedDelay, gotDelay) << k->name << " delay, round " << round;
        }
        std::vector<std::int32_t> expectedCoef(256), gotCoef(256);
        portable.scaleCoefficients(mant.data(), exps.data(), gain, shiftBase, 253, expectedCoef.data());
        for (const TransformKernels* k : tables) {
            k->scaleCoefficients(mant.data(), exps.data(), gain, shiftBase, 253, gotCoef.data());
            EXPECT_EQ(expectedCoef, gotCoef) << k->name << " scale, round " << round;
        }
    }
}

}  // namespace
}  // namespace chorus::test

namespace chorus::test {
namespace {

// A run of dither levels made at once (jumping the generator ahead by
// powers of its multiplier, eight lanes at a time where SIMD is built in)
// equals the generator stepped one state at a time, for every run length
// and from states that cover both signs and the wrap at 2^16.
TEST(Dither, RunOfLevelsMatchesTheGeneratorStepByStep) {
    for (std::int16_t first : {std::int16_t{1}, std::int16_t{-1}, std::int16_t{12345}, std::int16_t{-32768},
                               std::int16_t{32767}, std::int16_t{2}}) {
        for (int count : {0, 1, 7, 8, 9, 63, 100, 255, 256}) {
            std::vector<std::int16_t> levels(256, 0x5555);
            const std::int16_t last = FillDitherLevels(first, count, levels.data());
            std::int16_t state = first;
            for (int k = 0; k < count; ++k) {
                state = NextDitherState(state);
                ASSERT_EQ(DitherLevel(state), levels[static_cast<std::size_t>(k)])
                    << "first " << first << " count " << count << " level " << k;
            }
            EXPECT_EQ(state, last) << "first " << first << " count " << count;
        }
    }
}

// The decoder runs the kernels of the process's processor level:
// ORVEX_CPU_LEVEL=0 (a second run of this test sets it) the portable ones.
TEST(Kernels, ProcessLevelChoosesTheTable) {
    const TransformKernels& chosen = SelectTransformKernels();
    if (platform::process_cpu_level() == platform::CpuLevel::Portable) {
        EXPECT_EQ(&chosen, &PortableTransformKernels());
    } else {
        EXPECT_NE(&chosen, &PortableTransformKernels());
    }
}

}  // namespace
}  // namespace chorus::test
