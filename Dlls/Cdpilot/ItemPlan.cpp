/*
 * Turns a play item into a file path, video type and sector range, then into the fixed-size record
 * the presenter takes. Each early return for an item that cannot be placed leaves start and end at
 * 0, which the navigator takes as nothing to play. Tracks and entries share the range code at the
 * end of plan_item(); segments have their own branch.
 */
#include "ItemPlan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "IVideoCdNavigator.h"

namespace cdpilot {
namespace {

constexpr std::uint32_t kSectorsPerPlayingTimeUnit = 5;  // 1/15 s at 75 sectors a second
constexpr std::uint32_t kNtscMotion = 3;
constexpr std::uint32_t kPalMotion = 7;

}  // namespace

// The codes do not map in order: 7 gives 3, while 5 and 6 give 4 and 5. Code 3, used for NTSC
// tracks, falls to the default 0.
std::uint32_t presenter_video_mode(std::uint32_t video_type) {
    switch (video_type) {
    case 1: return 1;
    case 2: return 2;
    case 5: return 4;
    case 6: return 5;
    case 7: return 3;
    default: return 0;
    }
}

std::uint32_t item_track_number(const PsdContext& ctx, PlayItem item) {
    if (item.kind == kVcdItemTrack) return item.index + 1u;
    if (item.kind == kVcdItemEntry)
        if (auto e = ctx.entry(item.index); e && e->track != kNoTrack) return e->track + 1u;
    return 0;
}

ItemPlan plan_item(const PsdContext& ctx, PlayItem item, std::uint16_t playing_time) {
    ItemPlan plan;
    plan.path = ctx.drive_path("");
    const bool raw = ctx.type() == DiscType::RawVideoCd;
    if (!raw && ctx.type() != DiscType::VideoCd && ctx.type() != DiscType::PlaySequence) return plan;

    std::uint32_t track = kNoTrack;
    std::uint32_t entry_sector = 0;
    if (item.kind == kVcdItemTrack) {
        track = item.index;
    } else if (item.kind == kVcdItemEntry) {
        const auto e = ctx.entry(item.index);
        if (!e) return plan;
        track = e->track;
        entry_sector = e->sector;
    }

    if (item.kind == kVcdItemSegment) {
        if (item.index >= kMaxSegments) return plan;
        char name[16];
        // File numbers start at 1, so index 0 is ITEM0001.
        std::snprintf(name, sizeof name, "ITEM%04u.%s", item.index + 1u, ctx.layout().suffix == ".SVD" ? "MPG" : "DAT");
        plan.path = ctx.drive_path(std::string("SEGMENT\\") + name);
        // The type sits in bits 2 to 4 of the content byte: 0x1C gives 7.
        plan.video_type = (ctx.segment_content(item.index) >> 2) & 7;
        // A segment with no blocks gets end equal to start and so plays nothing.
        const std::uint32_t length = kSegmentBlockSectors * ctx.segment_blocks(item.index);
        plan.start = raw ? ctx.first_segment_sector() + kSegmentBlockSectors * item.index : 0;
        plan.end = plan.start + length;
        return plan;
    }
    if (track >= ctx.track_count()) return plan;
    const auto& t = ctx.tracks()[track];
    plan.video_type = ctx.is_pal(track) ? kPalMotion : kNtscMotion;
    if (!raw) plan.path = ctx.drive_path(ctx.layout().tracks + "\\" + t.file);
    // A file counts from its first sector; a raw disc from the disc's.
    const std::uint32_t origin = raw ? 0 : t.start;
    const std::uint32_t track_begin = t.start - origin;
    const std::uint32_t track_end = track_begin + t.length;
    // Taking the smaller value first stops the unsigned subtraction wrapping when an entry lies
    // before its track. For a file track at 1000 with 500 sectors, entry 1200 gives 200 and entry
    // 900 gives 0.
    plan.start = item.kind == kVcdItemEntry ? std::clamp(entry_sector - std::min(entry_sector, origin), track_begin, track_end)
                                            : track_begin;
    plan.end = track_end;
    // With start 200 and track end 500, a playing time of 30 adds 150 sectors and ends at 350; a
    // longer time stops at the track's end.
    if (playing_time > 0)
        plan.end = std::min<std::uint32_t>(track_end, plan.start + std::uint32_t{playing_time} * kSectorsPerPlayingTimeUnit);
    return plan;
}

Cdstage::tagPlayItem to_play_item(const ItemPlan& plan) {
    Cdstage::tagPlayItem item{};
    // The record starts zeroed and its last byte is never written, so a path too long for it is
    // cut but still terminated.
    std::strncpy(item.Path, plan.path.c_str(), sizeof item.Path - 1);
    item.VideoMode = presenter_video_mode(plan.video_type);
    item.StartSector = plan.start;
    item.EndSector = plan.end;
    return item;
}

}  // namespace cdpilot
