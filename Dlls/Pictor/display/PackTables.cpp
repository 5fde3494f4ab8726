// The packer routine tables and the colour offsets they apply.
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

const pack::PackFamilies& FamiliesOfGroup(ProcessorGroup group) {
    // Group 0 is the truncating portable reference; every x86-64 processor
    // has SSE2, so groups 1 and 3 (byte average) and 2 (3DNow!, which gives
    // the same bytes) share the SSE2 twin.
    return (group & 3) == 0 ? pack::PortableTruncatingPackers() : pack::Sse2Packers();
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
    const pack::PackFamilies& f = pack::Sse2Packers();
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
