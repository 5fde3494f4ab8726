/*
 * Lays the VOB ranges end to end on one sector index and hands them out from a window of items.
 * build opens the window on the whole list, seek sets it from an index, and take_next shrinks it
 * from the front, or from the back in backward order. Pointers from take_next hold until the next
 * build or reset.
 */
#include "PlayList.h"

#include <algorithm>
#include <cstring>

namespace stagehand {

bool PlayList::build(const tagPlayRequest& request, const std::vector<tagVobEntry>& entries) {
    reset();
    if (entries.empty() || entries.size() > kMaxItems) return false;
    std::uint32_t index = 0;
    for (const tagVobEntry& e : entries) {
        PlayItem item;
        item.first = e.FirstSector;
        item.last = e.LastSector;
        // The length is bounded because a path may fill its field without a terminator.
        item.path.assign(e.Path, strnlen(e.Path, sizeof e.Path));
        item.first_index = index;
        // Indexes saturate: a range "to the end of the file" is the last
        // that can be reached.
        std::uint32_t length = std::min(item.length(), 0xFFFFFFFFu - index);
        index += length;
        // Ranges of 100 and 50 sectors get 0..99 and 100..149; seeking to 120 then picks the
        // second with offset 20.
        item.last_index = length ? index - 1 : item.first_index;
        m_items.push_back(std::move(item));
    }
    m_total = index;
    m_end = m_items.size();
    m_interleaved = request.Interleaved != 0;
    m_seamless_angle = request.SeamlessAngle != 0;
    m_vobu_still = request.VobuStill != 0;
    m_time_base = request.CellStartTime;
    return true;
}

void PlayList::reset() {
    m_items.clear();
    m_next = m_end = 0;
    m_total = 0;
}

bool PlayList::seek(std::uint32_t index, bool backward) {
    for (PlayItem& it : m_items) it.offset = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        PlayItem& it = m_items[i];
        // An empty item can share its first_index with the item after it, so it is skipped by
        // length.
        if (it.length() == 0 || index < it.first_index || index > it.last_index) continue;
        it.offset = index - it.first_index;
        if (backward) {
            m_next = 0;
            m_end = i + 1;
        } else {
            m_next = i;
            m_end = m_items.size();
        }
        return true;
    }
    return false;
}

const PlayItem* PlayList::take_next(bool backward) {
    if (!items_left()) return nullptr;
    if (backward) return &m_items[--m_end];
    return &m_items[m_next++];
}

}  // namespace stagehand
