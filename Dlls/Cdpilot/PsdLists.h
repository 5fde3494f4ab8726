#pragma once
// The lists of a play sequence descriptor: play lists (0x10), selection
// lists (0x18) and extended selection lists with areas (0x1A). Parsed from
// the whole descriptor at a byte position; a list that does not fit in the
// descriptor is no list.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VcdFormat.h"

namespace cdpilot {

// A rectangle of the picture, in the units of the disc's areas.
struct Area {
    std::uint8_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // x1 of 8 or more also takes points up to 8 units left of it.
    bool contains(std::uint16_t x, std::uint16_t y) const;
};

struct PlayList {
    std::uint16_t list_id = 0;
    std::uint16_t previous = kNoList, next = kNoList, return_to = kNoList;
    std::uint16_t playing_time = 0;  // 1/15 s; 0: whole items
    std::uint8_t wait_code = 0;      // after each item
    std::vector<std::uint16_t> items;
};

struct SelectionList {
    bool extended = false;
    std::uint8_t count = 0;  // selections
    std::uint8_t base = 0;   // number of the first selection
    std::uint16_t list_id = 0;
    std::uint16_t previous = kNoList, next = kNoList, return_to = kNoList;
    std::uint16_t default_offset = kNoList, timeout = kNoList;
    std::uint8_t timeout_wait_code = 0;
    std::uint8_t loop = 0;  // low 7 bits: times the play item plays
    std::uint16_t play_item = 0;
    std::vector<std::uint16_t> offsets;  // for selection numbers base..base + count - 1
    std::array<Area, 4> fixed_areas{};   // extended: previous, next, return, default
    std::vector<Area> areas;             // extended: one per selection

    std::uint16_t loop_count() const { return loop & 0x7F; }
    // The list of selection number `number`; kNoList outside base..base + count - 1.
    std::uint16_t offset_for_number(int number) const;
    // Extended lists: the list of the first area holding the point (fixed
    // areas first, then the selections); kNoList for no hit or a plain list.
    std::uint16_t offset_at(std::uint16_t x, std::uint16_t y) const;
};

struct ParsedList {
    enum class Kind { None, Play, Selection, End } kind = Kind::None;
    PlayList play;
    SelectionList selection;
};

// The list at byte `position` of `descriptor`.
ParsedList parse_list(std::span<const std::uint8_t> descriptor, std::size_t position);

}  // namespace cdpilot
