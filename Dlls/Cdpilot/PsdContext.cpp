/*
 * Holds the descriptor bytes and one parsed list, either a play list or a selection list, and
 * moves between lists by offset. Each move picks an offset from the current list and hands it to
 * load_list, which parses the bytes there and lets take replace the current list. When that fails
 * the current list stays, and the false result tells the caller that nothing moved. The item and
 * wait queries answer from whichever list is current.
 */
#include "PsdContext.h"

#include <algorithm>
#include <random>

#include "IVideoCdNavigator.h"

namespace cdpilot {

PsdContext::PsdContext(char drive, const UserDataReader* raw_reader) : DiscContext(drive, raw_reader) {
    // Other disc types skip the descriptor, so a RawVideoCd stays a disc of plain tracks.
    if (type() == DiscType::VideoCd) load_descriptor();
}

PsdContext::PsdContext(std::vector<std::uint8_t> descriptor, std::uint8_t offset_multiplier,
                       const std::vector<std::uint8_t>& segment_content)
    : DiscContext(NoDisc{}),
      m_descriptor(std::move(descriptor)),
      m_multiplier(offset_multiplier),
      m_segment_content(segment_content) {
    set_type(DiscType::PlaySequence);
    load_list(0);
}

void PsdContext::load_descriptor() {
    const InfoVcd& in = info();
    const bool versioned = in.super_vcd ? in.version == kVersionSuperVcd : in.version == kVersionVcd2;
    if (!in.read || !versioned) return;
    // Returning before set_type keeps the type VideoCd, which makes the sequencer play the tracks
    // in order.
    if (in.max_list_id == 0 && in.segment_count == 0) return;
    const std::uint32_t cap_sectors = static_cast<std::uint32_t>(kMaxDescriptorBytes / kSectorBytes);
    std::vector<std::uint8_t> descriptor;
    // The extended file is taken only if its first byte is a list type; otherwise the plain
    // descriptor is tried.
    if (auto ext = read_user_data(drive_path("EXT\\PSD_X" + layout().suffix), 0, cap_sectors);
        ext && !ext->empty() && is_list_type((*ext)[0])) {
        descriptor = std::move(*ext);
        m_extended = true;
    } else if (in.psd_size > 0) {
        const std::size_t size = std::min<std::size_t>(in.psd_size, kMaxDescriptorBytes);
        // Rounds up to whole sectors: one byte more than a full sector needs two.
        const auto sectors = static_cast<std::uint32_t>((size + kSectorBytes - 1) / kSectorBytes);
        if (auto psd = read_user_data(drive_path(layout().info + "\\PSD" + layout().suffix), 0, sectors)) {
            descriptor = std::move(*psd);
            // Cuts off the rest of the last sector, so that parse_list treats the stated size as
            // the end of the data.
            if (descriptor.size() > size) descriptor.resize(size);
        }
    }
    if (descriptor.empty() || in.offset_multiplier == 0) return;
    m_descriptor = std::move(descriptor);
    m_multiplier = in.offset_multiplier;
    m_first_segment = in.first_segment_sector;
    m_segment_content.assign(in.segment_content.begin(), in.segment_content.begin() + in.segment_count);
    set_type(DiscType::PlaySequence);
    load_list(0);
}

// Keeps at most one of the two lists set, which the moves and queries rely on when they test
// m_play first. An end list or an unparsed one returns false before anything is changed.
bool PsdContext::take(const ParsedList& list) {
    if (list.kind == ParsedList::Kind::Play) {
        m_selection.reset();
        m_play = list.play;
        return true;
    }
    if (list.kind == ParsedList::Kind::Selection) {
        m_play.reset();
        m_selection = list.selection;
        return true;
    }
    return false;
}

// Offsets count in units of the multiplier: offset 3 with multiplier 8 is byte 24. The offset
// comes by value, so callers may pass a field of the list that take is about to replace.
bool PsdContext::load_list(std::uint16_t offset) {
    if (!names_list(offset) || m_multiplier == 0) return false;
    return take(parse_list(m_descriptor, std::size_t{offset} * m_multiplier));
}

bool PsdContext::go_previous() {
    if (m_play) return load_list(m_play->previous);
    if (m_selection) return load_list(m_selection->previous);
    return false;
}

bool PsdContext::go_next() {
    if (m_play) return load_list(m_play->next);
    if (m_selection) return load_list(m_selection->next);
    return false;
}

bool PsdContext::go_return() {
    if (m_play) return load_list(m_play->return_to);
    if (m_selection) return load_list(m_selection->return_to);
    return false;
}

bool PsdContext::go_default() {
    if (!m_selection) return false;
    std::uint16_t offset = m_selection->default_offset;
    // These values name no list themselves but ask for a choice by the playing item: a track takes
    // number 1, an entry with index 4 takes number 5. Other kinds keep kNoList.
    if (offset == kMultiDefault || offset == kMultiDefaultAlt) {
        // The selection matching the entry being played.
        const PlayItem item = decode_play_item(m_selection->play_item);
        offset = kNoList;
        if (item.kind == kVcdItemTrack) offset = m_selection->offset_for_number(1);
        else if (item.kind == kVcdItemEntry) offset = m_selection->offset_for_number(item.index + 1);
    }
    return load_list(offset);
}

bool PsdContext::select_number(std::uint32_t index) {
    // The clamp keeps the conversion to int in range; 65536 is far above any number a list can
    // hold, as base and count are single bytes in the descriptor.
    const int number = static_cast<int>(std::min<std::uint32_t>(index, 0xFFFF)) + 1;
    if (m_selection) {
        // Saved before the load, because loading a play list clears m_selection. While that play
        // list runs, further numbers are looked up in the saved list.
        m_saved_selection = m_selection;
        if (load_list(m_selection->offset_for_number(number))) return true;
        m_saved_selection.reset();
        return false;
    }
    if (m_saved_selection) return load_list(m_saved_selection->offset_for_number(number));
    return false;
}

bool PsdContext::has_selection_number(std::uint32_t index) const {
    const std::optional<SelectionList>& list = m_selection ? m_selection : m_saved_selection;
    // With no list to ask, the number is not refused here; select_number then returns false.
    if (!list) return true;
    const int number = static_cast<int>(std::min<std::uint32_t>(index, 0xFFFF)) + 1;
    return list->offset_for_number(number) != kNoList;
}

bool PsdContext::select_at(std::uint16_t x, std::uint16_t y) {
    if (!m_selection) return false;
    return load_list(m_selection->offset_at(x, y));
}

// Needs a current selection list, which on_timeout checks. A count of 0 returns early, before it
// could be used as a divisor.
std::uint16_t PsdContext::random_selection() const {
    const SelectionList& l = *m_selection;
    if (l.count == 0) return kNoList;
    std::minstd_rand random(l.count);
    const int number = l.base + static_cast<int>(random() % l.count);
    return l.offset_for_number(number);
}

bool PsdContext::on_timeout() {
    if (!m_selection) return false;
    // Without a time-out offset of its own, the list supplies one of its numbered selections.
    const std::uint16_t offset = m_selection->timeout == kNoList ? random_selection() : m_selection->timeout;
    return load_list(offset);
}

// The position matters only for a play list; a selection list has a single item and gives it for
// every position.
PlayItem PsdContext::item_at(std::uint32_t position) const {
    if (m_play) return position < m_play->items.size() ? decode_play_item(m_play->items[position]) : PlayItem{};
    if (m_selection) return decode_play_item(m_selection->play_item);
    if (type() == DiscType::VideoCd || type() == DiscType::RawVideoCd) return {kVcdItemTrack, 0xFFFF};
    return {};
}

std::uint32_t PsdContext::item_count() const {
    if (m_play) return static_cast<std::uint32_t>(m_play->items.size());
    return m_selection ? 1 : 0;
}

std::uint16_t PsdContext::wait_after_item() const { return m_play ? wait_seconds(m_play->wait_code) : 0; }
std::uint16_t PsdContext::selection_wait() const { return m_selection ? wait_seconds(m_selection->timeout_wait_code) : 0; }
std::uint16_t PsdContext::loop_count() const { return m_selection ? m_selection->loop_count() : 1; }
std::uint16_t PsdContext::playing_time() const { return m_play ? m_play->playing_time : 0; }

std::uint8_t PsdContext::segment_content(std::uint32_t segment) const {
    return segment < m_segment_content.size() ? m_segment_content[segment] : 0;
}

// Counts the segment itself plus the directly following entries that have the continuation bit.
// Entries 0x01, 0x20, 0x20, 0x01 give 3 for segment 0. A segment past the table gives 1.
std::uint32_t PsdContext::segment_blocks(std::uint32_t segment) const {
    constexpr std::uint8_t kContinuation = 0x20;
    std::uint32_t blocks = 1;
    while (segment + blocks < m_segment_content.size() && (m_segment_content[segment + blocks] & kContinuation)) ++blocks;
    return blocks;
}

}  // namespace cdpilot
