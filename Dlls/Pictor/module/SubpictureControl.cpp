// The display control sequences of a subpicture unit.
#include <algorithm>

#include "SubpictureUnit.h"

namespace orvex::pictor {

namespace {

enum Command : std::uint8_t {
    kForcedStartDisplay = 0x00,
    kStartDisplay = 0x01,
    kStopDisplay = 0x02,
    kSetColour = 0x03,
    kSetContrast = 0x04,
    kSetDisplayArea = 0x05,
    kSetFieldOffsets = 0x06,
    kChangeColourContrast = 0x07,
    kEndOfSequence = 0xFF,
};

// A control table offers at most this many sequences in a 53220-byte unit
// (each at least 5 bytes); the walk moves forward only, so this only bounds
// a unit made to look endless.
constexpr std::size_t kMaxSequences = kMaxSubpictureUnit / 5;

std::uint32_t Be16(std::span<const std::uint8_t> d, std::size_t at) { return std::uint32_t{d[at]} << 8 | d[at + 1]; }

// Nibbles in the order the stream gives them (emphasis 2, emphasis 1,
// pattern, background) into code order.
std::array<std::uint8_t, 4> CodeOrder(std::uint8_t b1, std::uint8_t b2) {
    return {static_cast<std::uint8_t>(b2 & 15), static_cast<std::uint8_t>(b2 >> 4), static_cast<std::uint8_t>(b1 & 15),
            static_cast<std::uint8_t>(b1 >> 4)};
}

// Stream contrast k: 0 stays 0, any other becomes k + 1 (16 = opaque).
std::uint8_t ContrastWeight(std::uint8_t k) { return k == 0 ? 0 : static_cast<std::uint8_t>(k + 1); }

// Line and pixel control records over the area; a record that leaves the
// command ends the list (what came before it stays).
std::shared_ptr<const ChangeMaps> BuildChangeMaps(std::span<const std::uint8_t> records, const PixelLook& look,
                                                  const DisplayArea& area, std::int32_t videoStandard) {
    auto maps = std::make_shared<ChangeMaps>();
    const std::uint32_t width = area.Width();
    const std::uint32_t rows = area.Rows();
    maps->area = area;
    maps->width = width;
    maps->records.assign(records.begin(), records.end());
    maps->looks.assign(static_cast<std::size_t>(width) * rows, look);
    const std::int32_t lastLine = videoStandard == 0 ? 479 : 574;
    std::vector<PixelLook> rowLooks(width);
    std::size_t at = 0;
    while (at + 4 <= records.size()) {
        const std::uint8_t* b = records.data() + at;
        if (b[0] == 0x0F && b[1] == 0xFF && b[2] == 0xFF && b[3] == 0xFF) break;
        const std::int32_t first = std::clamp<std::int32_t>((b[0] & 3) << 8 | b[1], 2, lastLine);
        const std::int32_t last = std::clamp<std::int32_t>((b[2] & 3) << 8 | b[3], 2, lastLine);
        const std::size_t changes = b[2] >> 4;
        at += 4;
        if (at + 6 * changes > records.size()) break;
        std::fill(rowLooks.begin(), rowLooks.end(), look);
        for (std::size_t k = 0; k < changes; ++k) {
            const std::uint8_t* p = records.data() + at + 6 * k;
            const std::int32_t from = (p[0] & 3) << 8 | p[1];
            const std::int32_t to = k + 1 < changes ? ((p[6] & 3) << 8 | p[7]) - 1 : area.x2;
            PixelLook l;
            l.colour = CodeOrder(p[2], p[3]);
            l.contrast = CodeOrder(p[4], p[5]);
            for (std::int32_t x = std::max(from, area.x1); x <= std::min(to, area.x2); ++x)
                rowLooks[static_cast<std::size_t>(x - area.x1)] = l;
        }
        at += 6 * changes;
        for (std::int32_t y = std::max(first, area.y1); y <= std::min(last, area.y2); ++y)
            std::copy(rowLooks.begin(), rowLooks.end(),
                      maps->looks.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - area.y1) * width));
    }
    return maps;
}

}  // namespace

std::int64_t SequenceDelayTicks(std::uint32_t delay, std::int32_t videoStandard, std::int64_t framePeriod) {
    const std::int64_t frames = (static_cast<std::int64_t>(delay) * 1024 / (videoStandard == 0 ? 3003 : 3600)) & 0x7FFF;
    return frames * framePeriod;
}

std::vector<ControlSequence> ParseControlSequences(std::span<const std::uint8_t> unit, std::int32_t videoStandard) {
    std::vector<ControlSequence> sequences;
    if (unit.size() < 4) return sequences;
    const std::size_t size = unit.size();
    std::size_t offset = Be16(unit, 2);
    ControlSequence state;  // colours, area and offsets carry from one sequence to the next
    while (offset + 4 <= size && sequences.size() < kMaxSequences) {
        ControlSequence seq = state;
        seq.forced = false;
        seq.delay = Be16(unit, offset);
        const std::size_t next = Be16(unit, offset + 2);
        std::span<const std::uint8_t> change;
        bool hasChange = false;
        std::size_t at = offset + 4;
        bool ended = false;
        while (!ended && at < size) {
            const std::uint8_t command = unit[at++];
            auto has = [&](std::size_t n) { return at + n <= size; };
            switch (command) {
                case kForcedStartDisplay:
                    seq.forced = true;
                    seq.started = true;
                    break;
                case kStartDisplay: seq.started = true; break;
                case kStopDisplay: seq.started = false; break;
                case kSetColour:
                    if (!has(2)) { ended = true; break; }
                    seq.look.colour = CodeOrder(unit[at], unit[at + 1]);
                    at += 2;
                    break;
                case kSetContrast: {
                    if (!has(2)) { ended = true; break; }
                    const auto k = CodeOrder(unit[at], unit[at + 1]);
                    for (std::size_t i = 0; i < 4; ++i) seq.look.contrast[i] = ContrastWeight(k[i]);
                    at += 2;
                    break;
                }
                case kSetDisplayArea: {
                    if (!has(6)) { ended = true; break; }
                    const std::uint8_t* b = unit.data() + at;
                    seq.area.x1 = (b[0] & 0x3F) << 4 | b[1] >> 4;
                    seq.area.x2 = (b[1] & 3) << 8 | b[2];
                    seq.area.y1 = (b[3] & 0x3F) << 4 | ((b[4] >> 4) & 0x0E);
                    seq.area.y2 = (b[4] & 3) << 8 | b[5];
                    at += 6;
                    break;
                }
                case kSetFieldOffsets:
                    if (!has(4)) { ended = true; break; }
                    seq.topOffset = Be16(unit, at);
                    seq.bottomOffset = Be16(unit, at + 2);
                    at += 4;
                    break;
                case kChangeColourContrast: {
                    // The size counts itself; the next command follows it.
                    if (!has(2)) { ended = true; break; }
                    const std::size_t length = Be16(unit, at);
                    if (length < 2 || at + length > size) { ended = true; break; }
                    change = unit.subspan(at + 2, length - 2);
                    hasChange = true;
                    at += length;
                    break;
                }
                case kEndOfSequence: ended = true; break;
                default:
                    // An unknown command has no known length: the rest of
                    // the sequence cannot be read.
                    ended = true;
                    break;
            }
        }
        if (hasChange) {
            seq.change = seq.area.Valid() ? BuildChangeMaps(change, seq.look, seq.area, videoStandard) : nullptr;
        } else if (seq.change && !seq.change->Covers(seq.area)) {
            // Maps carried from an earlier sequence were made for another
            // area: the same records are laid over this one (or dropped
            // when it is not a valid area).
            seq.change = seq.area.Valid()
                             ? BuildChangeMaps(seq.change->records, seq.look, seq.area, videoStandard)
                             : nullptr;
        }
        sequences.push_back(seq);
        state = seq;
        // A shown area outside the grid ends the unit here.
        if (seq.started && !seq.area.Valid()) break;
        // The last sequence points to itself; one pointing back ends the walk too.
        if (next <= offset) break;
        offset = next;
    }
    return sequences;
}

}  // namespace orvex::pictor
