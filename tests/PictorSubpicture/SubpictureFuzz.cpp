// Fuzz target: the input is what the splitter wrote to the subpicture ring.
// Units are assembled from it, their control sequences walked, every
// started sequence decoded and drawn into a frame with its highlight; the
// input is also taken as one whole unit. Nothing may read or write outside
// a buffer or run without end.
#include <cstdint>
#include <vector>

#include "SubpictureBlend.h"
#include "SubpictureUnit.h"

using namespace orvex::pictor;

namespace {

void DrawUnit(std::span<const std::uint8_t> unit, std::int32_t standard) {
    static std::vector<std::uint8_t> luma(720 * 576, 90), chroma(720 * 288, 128), packed(2 * 720 * 576);
    static const std::uint32_t keep[576] = {1, 0, 1};
    std::array<std::uint32_t, 16> palette{};
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = i * 0x0F0F0F;
    for (const ControlSequence& seq : ParseControlSequences(unit, standard)) {
        if (!seq.started) continue;
        const auto entry = DecodeSubpictureEntry(unit, seq, palette);
        if (!entry) continue;
        const BlendPicture picture{luma.data(), chroma.data(), 720, 576};
        const BlendSurface surface{packed.data(), 2 * 720, 720, 576, standard != 0};
        BlendSubpicture(surface, picture, {}, *entry);
        BlendSubpicture({packed.data(), 2 * 720, 540, 400, false}, picture, {.panOffset = 90, .lineKeep = keep}, *entry);
        HighlightLook h{entry->area.x1 - 3, entry->area.y1 + 1, entry->area.x2 + 5, entry->area.y2, {1, 2, 3, 4},
                        {0, 16, 8, 3}};
        BlendHighlight(surface, picture, {}, *entry, h, palette);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint32_t kRing = 0x10000;
    std::vector<std::uint8_t> ring(kRing);
    const std::size_t n = std::min<std::size_t>(size, kRing - 1);
    for (std::size_t i = 0; i < n; ++i) ring[i] = data[i];
    const RingView view{ring.data(), kRing};
    std::uint32_t read = 0;
    const std::uint32_t write = static_cast<std::uint32_t>(n);
    SubpictureAssembler assembler;
    for (int guard = 0; guard < 100000; ++guard) {
        auto step = assembler.TakePacket(view, read, write, 0, 1);
        if (step.unit) DrawUnit(step.unit->bytes, step.unit->stream & 1);
        if (!step.consumed) break;
    }
    if (size >= 4) DrawUnit({data, size}, 0);
    return 0;
}
