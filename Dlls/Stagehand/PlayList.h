#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Stagehand.h"

namespace stagehand {

// A last sector that means "to the end of the file".
inline constexpr std::uint32_t kLastSectorOfFile = 0xFFFFFFFF;

// One VOB file's range of the cell, with its place in the whole play list.
struct PlayItem {
    std::uint32_t first = 0;   // first sector within the file
    std::uint32_t last = 0;    // last sector, inclusive
    std::string path;
    std::uint32_t offset = 0;  // sectors already consumed (set by a seek)
    std::uint32_t first_index = 0;
    std::uint32_t last_index = 0;

    // last - first + 1: 0 for first past last; the whole 32-bit range
    // (0 .. 0xFFFFFFFF, "to the end of the file") counts as 0xFFFFFFFF.
    std::uint32_t length() const {
        if (last < first) return 0;
        std::uint64_t n = std::uint64_t{last} - first + 1;
        return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
    }
    // The range runs to wherever the file ends: a short read is its end.
    bool to_end_of_file() const { return last == kLastSectorOfFile; }
};

// The cell's VOB ranges, taken in order (from the end in backward scan).
class PlayList {
public:
    static constexpr std::size_t kMaxItems = 64;

    // False (and an empty list) for more than kMaxItems entries or none.
    bool build(const tagPlayRequest& request, const std::vector<tagVobEntry>& entries);
    void reset();

    std::size_t size() const { return m_items.size(); }
    std::uint32_t total() const { return m_total; }
    bool interleaved() const { return m_interleaved; }
    bool seamless_angle() const { return m_seamless_angle; }
    bool vobu_still() const { return m_vobu_still; }
    std::int32_t time_base() const { return m_time_base; }

    // Items left to take.
    bool items_left() const { return m_next < m_end; }
    // Drops the items before the one holding index (in backward order: those
    // after it) and sets its offset; false when index is outside the list.
    bool seek(std::uint32_t index, bool backward);
    // The next item, or null.
    const PlayItem* take_next(bool backward);
    const PlayItem& item(std::size_t i) const { return m_items[i]; }

private:
    std::vector<PlayItem> m_items;
    std::size_t m_next = 0, m_end = 0;  // items [m_next, m_end) are left
    std::uint32_t m_total = 0;
    bool m_interleaved = false, m_seamless_angle = false, m_vobu_still = false;
    std::int32_t m_time_base = 0;
};

}  // namespace stagehand
