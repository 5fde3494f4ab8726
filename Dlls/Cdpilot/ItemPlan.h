#pragma once
// Where a play item lies: its file, its video type code and its sector
// range, in the shape the presenter takes (Cdstage::tagPlayItem). On a disc
// read through files the sectors count from the start of the item's file;
// on a raw disc they are disc sectors.
#include <cstdint>
#include <string>

#include "IVideoCdPresenter.h"
#include "PsdContext.h"

namespace cdpilot {

struct ItemPlan {
    std::string path;
    std::uint32_t video_type = 3;  // as in the segment content byte: 1-3 NTSC, 5-7 PAL
    std::uint32_t start = 0;
    std::uint32_t end = 0;         // first sector after the item; start == end plays nothing
};

// `playing_time` in 1/15 s (0: the whole item).
ItemPlan plan_item(const PsdContext& context, PlayItem item, std::uint16_t playing_time);

// The presenter's video mode for a video type code.
std::uint32_t presenter_video_mode(std::uint32_t video_type);

// The 1-based track the item lies in; 0 for a segment or no item.
std::uint32_t item_track_number(const PsdContext& context, PlayItem item);

Cdstage::tagPlayItem to_play_item(const ItemPlan& plan);

}  // namespace cdpilot
