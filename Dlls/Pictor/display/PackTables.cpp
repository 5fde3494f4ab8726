// The packer routine tables and the colour offsets they apply.
#include "CpuLevel.h"
#include "PackTwins.h"

namespace orvex::pictor {

void SetColourAdjust(PictureOffsets& offsets, std::uint32_t lumaOffset, std::uint32_t cbOffset,
                     std::uint32_t crOffset) {
    constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
    constexpr std::uint64_t kEvenBytes = 0x0001000100010001ull;
    offsets.luma = (lumaOffset & 0xFF) * kEveryByte;
    offsets.cb = (cbOffset & 0xFF) * kEvenBytes;
    offsets.cr = ((crOffset & 0xFF) << 8) * kEvenBytes;
}

namespace {

// The byte-averaging twin this process runs: AVX2 where the processor has
// it (and the process level allows), else SSE2, which every x86-64 has.
const pack::PackFamilies& RoundingTwin() {
#if defined(__x86_64__)
    if (platform::process_cpu_level() >= platform::CpuLevel::Avx2) return pack::Avx2Packers();
#endif
    return pack::Sse2Packers();
}

const pack::PackFamilies& FamiliesOfGroup(ProcessorGroup group) {
    // Group 0 is the truncating portable reference; groups 1 and 3 (byte
    // average) and 2 (3DNow!, which gives the same bytes) share the SIMD twin.
    return (group & 3) == 0 ? pack::PortableTruncatingPackers() : RoundingTwin();
}

OverlayPackTable make_overlay_pack_table() {
    OverlayPackTable table{};
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        const pack::PackFamilies& f = FamiliesOfGroup(g);
        for (int i = 0; i < 16; ++i) {
            const bool uyvy = i >= 8;
            table.entries[OverlayPackTable::index(false, g, uyvy, i & 7)] = f.interp[i];
            table.entries[OverlayPackTable::index(true, g, uyvy, i & 7)] = f.interpLineDrop[i];
        }
    }
    return table;
}

WeavePackTable make_weave_pack_table() {
    // Weave does not average, so one twin serves every group.
    const pack::PackFamilies& f = RoundingTwin();
    WeavePackTable table{};
    for (int i = 0; i < 16; ++i) {
        const bool uyvy = i >= 8;
        table.entries[WeavePackTable::index(false, uyvy, i & 7)] = f.weave[i];
        table.entries[WeavePackTable::index(true, uyvy, i & 7)] = f.weaveLineDrop[i];
    }
    return table;
}

}  // namespace

const OverlayPackTable& GetOverlayPackTable() {
    static const OverlayPackTable table = make_overlay_pack_table();
    return table;
}

const WeavePackTable& GetWeavePackTable() {
    static const WeavePackTable table = make_weave_pack_table();
    return table;
}

}  // namespace orvex::pictor
