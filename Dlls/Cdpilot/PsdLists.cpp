/*
 * Parses one list out of the big-endian descriptor bytes and finds the offset that a selection
 * number or a screen point leads to. parse_list checks the size a list needs before it reads the
 * fields, and sets the kind only once the list is complete, so cut-off or unknown data keeps the
 * initial kind. The lookups answer kNoList when nothing matches.
 */
#include "PsdLists.h"

#include "ByteSwap.h"

namespace cdpilot {
namespace {

constexpr std::size_t kPlayListHeader = 14;
constexpr std::size_t kSelectionHeader = 20;
constexpr std::uint16_t kAreaSlack = 8;

Area read_area(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }

}  // namespace

// All edges are inclusive, and the left one is widened by 8: x1 = 20 accepts x from 12. An x1
// below 8 is used unchanged, so the subtraction cannot wrap.
bool Area::contains(std::uint16_t x, std::uint16_t y) const {
    const std::uint16_t left = x1 >= kAreaSlack ? static_cast<std::uint16_t>(x1 - kAreaSlack) : x1;
    return x >= left && y >= y1 && x <= x2 && y <= y2;
}

// With base 1 and count 3, numbers 1 to 3 are valid and number 2 reads offsets[1].
std::uint16_t SelectionList::offset_for_number(int number) const {
    if (count == 0 || number < base || number > base + count - 1) return kNoList;
    const std::size_t i = static_cast<std::size_t>(number - base);
    return i < offsets.size() ? offsets[i] : kNoList;
}

std::uint16_t SelectionList::offset_at(std::uint16_t x, std::uint16_t y) const {
    if (!extended) return kNoList;
    // The order must match fixed_areas, as the same index is used for both. Fixed areas are tried
    // before numbered ones, and the first hit decides even if its offset is kNoList.
    const std::uint16_t fixed[4] = {previous, next, return_to, default_offset};
    for (std::size_t i = 0; i < fixed_areas.size(); ++i)
        if (fixed_areas[i].contains(x, y)) return fixed[i];
    for (std::size_t i = 0; i < areas.size(); ++i)
        if (areas[i].contains(x, y)) return offset_for_number(base + static_cast<int>(i));
    return kNoList;
}

ParsedList parse_list(std::span<const std::uint8_t> d, std::size_t pos) {
    ParsedList out;
    if (pos >= d.size()) return out;
    const std::span<const std::uint8_t> s = d.subspan(pos);
    const std::uint8_t type = s[0];
    if (type == kEndListType) {
        out.kind = ParsedList::Kind::End;
        return out;
    }
    if (type == kPlayListType) {
        if (s.size() < kPlayListHeader) return out;
        const std::size_t n = s[1];
        // Three items need 14 + 2 * 3 = 20 bytes.
        if (s.size() < kPlayListHeader + 2 * n) return out;
        PlayList& p = out.play;
        p.list_id = orvex::be16(&s[2]);
        p.previous = orvex::be16(&s[4]);
        p.next = orvex::be16(&s[6]);
        p.return_to = orvex::be16(&s[8]);
        p.playing_time = orvex::be16(&s[10]);
        p.wait_code = s[12];
        for (std::size_t i = 0; i < n; ++i) p.items.push_back(orvex::be16(&s[kPlayListHeader + 2 * i]));
        out.kind = ParsedList::Kind::Play;
        return out;
    }
    if (type == kSelectionListType || type == kExtSelectionListType) {
        if (s.size() < kSelectionHeader) return out;
        const bool extended = type == kExtSelectionListType;
        const std::size_t n = s[2];
        // Three selections need 26 bytes, or 54 when extended: 16 more for the four fixed areas
        // and 4 for each selection's own area.
        const std::size_t need = kSelectionHeader + 2 * n + (extended ? 16 + 4 * n : 0);
        if (s.size() < need) return out;
        SelectionList& l = out.selection;
        l.extended = extended;
        l.count = s[2];
        l.base = s[3];
        l.list_id = orvex::be16(&s[4]);
        l.previous = orvex::be16(&s[6]);
        l.next = orvex::be16(&s[8]);
        l.return_to = orvex::be16(&s[10]);
        l.default_offset = orvex::be16(&s[12]);
        l.timeout = orvex::be16(&s[14]);
        l.timeout_wait_code = s[16];
        l.loop = s[17];
        l.play_item = orvex::be16(&s[18]);
        for (std::size_t i = 0; i < n; ++i) l.offsets.push_back(orvex::be16(&s[kSelectionHeader + 2 * i]));
        if (extended) {
            // The areas follow the offsets: with three selections the fixed ones start at byte 26
            // and the numbered ones at byte 42.
            const std::uint8_t* a = &s[kSelectionHeader + 2 * n];
            for (std::size_t i = 0; i < 4; ++i) l.fixed_areas[i] = read_area(a + 4 * i);
            for (std::size_t i = 0; i < n; ++i) l.areas.push_back(read_area(a + 16 + 4 * i));
        }
        out.kind = ParsedList::Kind::Selection;
    }
    return out;
}

}  // namespace cdpilot
