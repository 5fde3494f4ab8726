#pragma once
// The play sequence descriptor of a Video CD 2.0 (or a Super Video CD): the
// whole descriptor is held in memory (EXT\PSD_X.VCD when it is a descriptor,
// else PSD.VCD, as long as INFO.VCD says), with the current play list or
// selection list and the moves between lists. Without a descriptor the
// disc keeps its type and plays its tracks in order.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "DiscContext.h"
#include "PsdLists.h"

namespace cdpilot {

// The largest descriptor read: the furthest offset a list may name, in
// units of the largest multiplier.
inline constexpr std::size_t kMaxDescriptorBytes = std::size_t{kFirstNonList} * 8;

class PsdContext : public DiscContext {
public:
    explicit PsdContext(char drive, const UserDataReader* raw_reader = nullptr);
    // For tests and fuzzing: a context over a descriptor already in memory
    // (disc type PlaySequence, no files).
    PsdContext(std::vector<std::uint8_t> descriptor, std::uint8_t offset_multiplier,
               const std::vector<std::uint8_t>& segment_content = {});

    bool load_list(std::uint16_t offset);
    bool go_previous();
    bool go_next();
    bool go_return();
    bool go_default();
    // Selection number index + 1, from the current selection list or the
    // one saved at the last numeric selection.
    bool select_number(std::uint32_t index);
    // False when the selection list select_number would use (the current
    // one, else the saved one) has no selection index + 1; true without one.
    bool has_selection_number(std::uint32_t index) const;
    bool select_at(std::uint16_t x, std::uint16_t y);
    bool on_timeout();

    const PlayList* play_list() const { return m_play ? &*m_play : nullptr; }
    const SelectionList* selection_list() const { return m_selection ? &*m_selection : nullptr; }

    // The item at list position `position` of the current list; without a
    // list, a track on a disc of plain tracks.
    PlayItem item_at(std::uint32_t position) const;
    std::uint32_t item_count() const;
    std::uint16_t wait_after_item() const;   // seconds
    std::uint16_t selection_wait() const;    // seconds
    std::uint16_t loop_count() const;
    std::uint16_t playing_time() const;      // 1/15 s of the current play list
    std::uint8_t segment_content(std::uint32_t segment) const;
    std::uint32_t segment_blocks(std::uint32_t segment) const;  // with its continuations
    std::uint32_t first_segment_sector() const { return m_first_segment; }
    std::size_t descriptor_size() const { return m_descriptor.size(); }
    // The lists come from EXT\PSD_X.VCD (with extended selection lists).
    bool extended_descriptor() const { return m_extended; }

private:
    void load_descriptor();
    bool take(const ParsedList& list);
    std::uint16_t random_selection() const;

    std::vector<std::uint8_t> m_descriptor;
    bool m_extended = false;
    std::uint32_t m_multiplier = 0;
    std::uint32_t m_first_segment = 0;
    std::vector<std::uint8_t> m_segment_content;
    std::optional<PlayList> m_play;
    std::optional<SelectionList> m_selection;
    std::optional<SelectionList> m_saved_selection;
};

}  // namespace cdpilot
