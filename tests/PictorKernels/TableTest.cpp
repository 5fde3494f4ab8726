#include <gtest/gtest.h>

#include "CpuLevel.h"
#include "Kernels.h"
#include "PixelKernels.h"
#include "Settings.h"

namespace orvex::pictor {
namespace {

// Group 3 holds the group 1 routines in every range of every table.
TEST(RoutineTables, GroupThreeRepeatsGroupOne) {
    const McPredictorTable& mc = GetMcPredictorTable();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mc.oneDirection[48 + i], mc.oneDirection[16 + i]) << i;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(mc.twoDirection[96 + i], mc.twoDirection[32 + i]) << i;
    const Mpeg1ReconTable& t = GetMpeg1ReconTable();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(t.reconBidirLuma[96 + i], t.reconBidirLuma[32 + i]) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.reconBidirChroma[48 + i], t.reconBidirChroma[16 + i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.reconFwdLuma[24 + i], t.reconFwdLuma[8 + i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.reconFwdChroma[12 + i], t.reconFwdChroma[4 + i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.predictFwd[12 + i], t.predictFwd[4 + i]) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.predictBidir[48 + i], t.predictBidir[16 + i]) << i;
    EXPECT_EQ(SelectIdct(3).transform, SelectIdct(1).transform);
}

TEST(RoutineTables, EveryEntryIsFilledAndIndexFormulasSpanTheRanges) {
    const FrameReconTable& f = GetFrameReconTable();
    for (auto fn : f.reconBidirLuma) EXPECT_NE(fn, nullptr);
    for (auto fn : f.reconFwdLuma) EXPECT_NE(fn, nullptr);
    for (auto fn : f.predictFwd) EXPECT_NE(fn, nullptr);
    for (auto fn : f.predictBidir) EXPECT_NE(fn, nullptr);
    EXPECT_EQ(f.storeIntra[0], &StoreIntraLuma);
    EXPECT_EQ(f.storeIntra[1], &StoreIntraLumaField);
    const McPredictorTable& mc = GetMcPredictorTable();
    for (auto fn : mc.oneDirection) EXPECT_NE(fn, nullptr);
    for (auto fn : mc.twoDirection) EXPECT_NE(fn, nullptr);
    EXPECT_EQ(recon_bidir_luma_index(3, 1, 1, 1, 1, 1), 127);
    EXPECT_EQ(recon_fwd_luma_index(3, 1, 1, 1), 31);
    EXPECT_EQ(chroma_two_index(3, 1, 1, 1, 1), 63);
    EXPECT_EQ(chroma_one_index(3, 1, 1), 15);
    EXPECT_EQ(McPredictorTable::one_index(3, 1, 1, 1, 1), 63);
    EXPECT_EQ(McPredictorTable::two_index(3, 1, 1, 1, 1, 1), 127);
}

TEST(ProcessorGroup, FeaturesSelectTheGroup) {
    EXPECT_EQ(ProcessorGroupFromFeatures(kCpuHasCpuid | kCpuHasMmx), 0u);
    EXPECT_EQ(ProcessorGroupFromFeatures(kCpuHasMmx | kCpuHasIntegerSse | kCpuHasSse), 1u);
    EXPECT_EQ(ProcessorGroupFromFeatures(kCpuHasMmx | kCpuHas3DNow), 2u);
    EXPECT_EQ(ProcessorGroupFromFeatures(kCpuHasMmx | kCpuHasIntegerSse | kCpuHas3DNow), 3u);
    // Every x86-64 processor has MMX and SSE.
    const std::uint32_t word = ProbeCpuFeatures();
    EXPECT_TRUE(word & kCpuHasCpuid);
    EXPECT_TRUE(word & kCpuHasMmx);
    EXPECT_TRUE(word & kCpuHasIntegerSse);
}

// One group for the whole process, from the process's processor level:
// ORVEX_CPU_LEVEL=0 (a second run of this test sets it) gives the portable
// group 0, and the decoder's kernels are those of that group.
TEST(ProcessorGroup, FollowsTheProcessLevel) {
    const bool portable = platform::process_cpu_level() == platform::CpuLevel::Portable;
    EXPECT_EQ(SelectProcessorGroup(), portable ? 0u : ProcessorGroupFromFeatures(ProbeCpuFeatures()));
    if (platform::settings().get(platform::Setting::CpuLevel) == "0") {
        EXPECT_EQ(SelectProcessorGroup(), 0u);
    }
    EXPECT_EQ(ProcessKernels().group, SelectProcessorGroup());
    EXPECT_EQ(ProcessKernels().idct, &SelectIdct(SelectProcessorGroup()));
}

// The SSE2 groups run the same source built for AVX2 exactly when the
// process's level is AVX2 and the processor has BMI2 (ORVEX_CPU_LEVEL=1, a
// third run of this test, keeps the baseline build); the tests comparing
// every group with the portable kernels then cover whichever build runs.
TEST(ProcessorGroup, SimdGroupsTakeTheAvx2BuildWhenTheLevelAllows) {
    const bool avx2 = platform::process_cpu_level() >= platform::CpuLevel::Avx2 && __builtin_cpu_supports("bmi2");
    EXPECT_EQ(pixels::Avx2TwinsInUse(), avx2);
    if (platform::settings().get(platform::Setting::CpuLevel) == "1") {
        EXPECT_FALSE(pixels::Avx2TwinsInUse());
    }
    for (ProcessorGroup g = 1; g < kProcessorGroupCount; ++g) {
        EXPECT_EQ(&pixels::KernelsOfGroup(g), avx2 ? &pixels::Avx2Kernels() : &pixels::Sse2Kernels()) << g;
        EXPECT_EQ(&SelectIdct(g), (g & kGroupByteAverage) ? (avx2 ? &pixels::Avx2Idct() : &pixels::Sse2Idct())
                                                          : &pixels::PortableIdct())
            << g;
    }
}

TEST(PictureLayout, ChromaPlaneFollowsLumaOn32ByteBoundary) {
    EXPECT_EQ(ChromaPlaneOffset(720, 576), 720u * 576u);
    EXPECT_EQ(ChromaPlaneOffset(16, 16), 256u);
    EXPECT_EQ(ChromaPlaneOffset(48, 16), 768u);
    EXPECT_EQ(ChromaPlaneOffset(16, 48) % 32, 0u);
    EXPECT_EQ(ChromaPlaneOffset(352, 240), 84480u);
    EXPECT_EQ(FrameNodeBytes(720, 480), 720u * 480u + 720u * 240u);
    EXPECT_EQ(ChromaPlaneOffset(16 * 3, 16 * 1) + 0, 768u);
}

}  // namespace
}  // namespace orvex::pictor
