#include "SubtitleStream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>

#include "CaptionSlots.h"
#include "SubpictureUnit.h"

namespace orvex::captions_tools {
namespace {

constexpr std::int32_t kPalVideo = 1;

// spumux leaves the colours it used for dvdauthor in a padding packet:
// "dvdauthor-data", version, kind 1, stream, two times, then a count and
// that many Y, Cb, Cr triples.
bool ReadPalette(const std::vector<std::uint8_t>& file, std::array<std::uint32_t, 16>& palette) {
    static constexpr char kTag[] = "dvdauthor-data";
    const auto at = std::search(file.begin(), file.end(), kTag, kTag + std::strlen(kTag));
    if (at == file.end()) return false;
    std::size_t p = static_cast<std::size_t>(at - file.begin()) + std::strlen(kTag) + 1;  // past the tag's NUL
    p += 3 + 8;  // version, kind, stream; two times
    if (p + 2 > file.size() || file[p] != 1) return false;
    const std::size_t count = file[p + 1];
    p += 2;
    if (count > 16 || p + 3 * count > file.size()) return false;
    palette.fill(0x808010);
    for (std::size_t i = 0; i < count; ++i, p += 3)
        palette[i] = std::uint32_t{file[p]} | std::uint32_t{file[p + 1]} << 8 | std::uint32_t{file[p + 2]} << 16;
    return true;
}

}  // namespace

bool RecogniseSubtitleStream(const std::string& path, std::vector<RecognisedSubtitle>& out) {
    using namespace orvex::pictor;
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::array<std::uint32_t, 16> palette{};
    if (!ReadPalette(file, palette)) return false;
    // The whole file in one ring, as the splitter would have written it.
    std::uint32_t size = 1;
    while (size <= file.size()) size <<= 1;
    std::vector<std::uint8_t> ring(size, 0);
    std::copy(file.begin(), file.end(), ring.begin());
    const RingView view{ring.data(), size};
    std::uint32_t read = 0;
    const std::uint32_t write = static_cast<std::uint32_t>(file.size());
    SubpictureAssembler assembler;
    for (;;) {
        const SubpictureAssembler::Step step = assembler.TakePacket(view, read, write, kNoSubpictureStream, 0);
        if (step.unit) {
            const std::vector<std::uint8_t>& bytes = step.unit->bytes;
            for (const ControlSequence& seq : ParseControlSequences(bytes, kPalVideo)) {
                if (!seq.started) continue;
                const auto entry = DecodeSubpictureEntry(bytes, seq, palette);
                if (!entry) break;
                // Delivery is on while the unit is handed over and off when its
                // text is taken, so a unit that gave no text ends the wait.
                if (captions::VM_CaptionStart() != 0) return false;
                captions::RecogniseSubpictureEntry(*entry, step.unit->pts);
                captions::VM_CaptionStop();
                char text[1100] = {};
                std::int32_t time = 0;
                if (captions::VM_CaptionGetText(text, &time)) out.push_back({step.unit->pts, text});
                else out.push_back({step.unit->pts, {}});
                break;
            }
        }
        if (!step.consumed) break;
    }
    return true;
}

}  // namespace orvex::captions_tools
