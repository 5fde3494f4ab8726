// The routine tables: four sub-tables per kernel range in group order.
#include <array>

#include "CpuLevel.h"
#include "PixelKernels.h"

namespace orvex::pictor {
namespace pixels {

// Picks the pixel routines for a processor group and lays them out as flat function-pointer
// tables. The builders copy each range from the group's kernel structure, so a decoder can index
// by group and slot with no further processor check. Each table is a function-local static, and
// KernelsForGroup bundles their addresses with the group's IDCT. ProcessKernels settles on one
// bundle for the whole process.
const GroupKernels& KernelsOfGroup(ProcessorGroup group) {
    // Group 0 is the portable reference; every x86-64 processor has SSE2, so
    // the byte-average groups (1, 3) and the 3DNow! group (2) share the SSE2
    // kernels.
    if ((group & 3) == 0) return PortableKernels();
    return Avx2TwinsInUse() ? Avx2Kernels() : Sse2Kernels();
}

bool Avx2TwinsInUse() {
    // BMI2 is tested separately from the level, and both must hold. The result is cached, so the
    // pixel kernels and the IDCT forms follow the same answer whenever they are chosen.
    static const bool inUse =
        platform::process_cpu_level() >= platform::CpuLevel::Avx2 && __builtin_cpu_supports("bmi2");
    return inUse;
}

}  // namespace pixels

namespace {

// Slot is deduced from both the table and the member, so a range with another function type does
// not compile. The table length is not checked: it needs room for kProcessorGroupCount * N
// entries.
template <class Slot, std::size_t N>
void fill_groups(Slot* table, const std::array<Slot, N> pixels::GroupKernels::*range) {
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        const auto& slots = pixels::KernelsOfGroup(g).*range;
        // Groups lie one after another: with N = 4, slot 1 of group 2 lands at index 9.
        for (std::size_t i = 0; i < N; ++i) table[g * N + i] = slots[i];
    }
}

McPredictorTable make_mc_predictor_table() {
    McPredictorTable t{};
    fill_groups(t.oneDirection, &pixels::GroupKernels::predictOne);
    fill_groups(t.twoDirection, &pixels::GroupKernels::predictTwo);
    return t;
}

FrameReconTable make_frame_recon_table() {
    FrameReconTable t{};
    fill_groups(t.reconBidirLuma, &pixels::GroupKernels::reconBidirLuma);
    fill_groups(t.reconFwdLuma, &pixels::GroupKernels::reconFwdLuma);
    fill_groups(t.predictFwd, &pixels::GroupKernels::predictFwd);
    fill_groups(t.predictBidir, &pixels::GroupKernels::predictBidir);
    // These two entries are not per group: every processor group shares them.
    t.storeIntra[0] = &StoreIntraLuma;
    t.storeIntra[1] = &StoreIntraLumaField;
    return t;
}

Mpeg1ReconTable make_mpeg1_recon_table() {
    Mpeg1ReconTable t{};
    fill_groups(t.reconBidirLuma, &pixels::GroupKernels::reconBidirLuma);
    fill_groups(t.reconBidirChroma, &pixels::GroupKernels::reconBidirChroma);
    fill_groups(t.reconFwdLuma, &pixels::GroupKernels::reconFwdLuma);
    fill_groups(t.reconFwdChroma, &pixels::GroupKernels::reconFwdChroma);
    fill_groups(t.predictFwd, &pixels::GroupKernels::predictFwd);
    fill_groups(t.predictBidir, &pixels::GroupKernels::predictBidir);
    t.storeIntra[0] = &StoreIntraLuma;
    t.storeIntra[1] = &StoreIntraLumaField;
    return t;
}

BlockTable make_block_table() {
    BlockTable t{};
    fill_groups(t.storeLuma, &pixels::GroupKernels::storeIntraLuma);
    fill_groups(t.addLuma, &pixels::GroupKernels::addBlockLuma);
    // Chroma has a single routine per group rather than an array, so the group alone is the index.
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        t.storeChroma[g] = pixels::KernelsOfGroup(g).storeIntraChroma;
        t.addChroma[g] = pixels::KernelsOfGroup(g).addBlockChroma;
    }
    return t;
}

}  // namespace

// Built once on first use (thread-safe static initialisation) and never
// written afterwards.
const McPredictorTable& GetMcPredictorTable() {
    static const McPredictorTable table = make_mc_predictor_table();
    return table;
}
const FrameReconTable& GetFrameReconTable() {
    static const FrameReconTable table = make_frame_recon_table();
    return table;
}
const Mpeg1ReconTable& GetMpeg1ReconTable() {
    static const Mpeg1ReconTable table = make_mpeg1_recon_table();
    return table;
}

const BlockTable& GetBlockTable() {
    static const BlockTable table = make_block_table();
    return table;
}

const KernelSet& KernelsForGroup(ProcessorGroup group) {
    // The first call also builds all four tables. The stored pointers stay valid because they
    // refer to statics.
    static const auto sets = [] {
        std::array<KernelSet, kProcessorGroupCount> all{};
        for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g)
            all[g] = {g, &GetFrameReconTable(), &GetMpeg1ReconTable(), &GetMcPredictorTable(), &GetBlockTable(),
                      &SelectIdct(g)};
        return all;
    }();
    // The mask wraps larger values, so 5 selects set 1.
    return sets[group & 3];
}

const KernelSet& ProcessKernels() {
    // The group is selected once, on the first call.
    static const KernelSet& set = KernelsForGroup(SelectProcessorGroup());
    return set;
}

const IdctForms& SelectIdct(ProcessorGroup group) {
    // Only this bit counts here, so a nonzero group without it gets the portable IDCT although
    // KernelsOfGroup gives it SIMD kernels.
    if (!(group & kGroupByteAverage)) return pixels::PortableIdct();
    return pixels::Avx2TwinsInUse() ? pixels::Avx2Idct() : pixels::Sse2Idct();
}

}  // namespace orvex::pictor
