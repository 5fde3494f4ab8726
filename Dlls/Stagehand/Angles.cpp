// Interleaved units, angle changes and scan targets from the DSI.
#include "PresEngine.h"

namespace stagehand {
namespace {

constexpr std::uint32_t kEnd = static_cast<std::uint32_t>(kEndOfCell);

// The new angle cell's request: its VOB items and VOBU sectors replace the
// current cell's, everything else (flags, streams, colours) stays.
tagPlayRequest merge_angle_request(const tagPlayRequest& current, const tagPlayRequest& angle) {
    tagPlayRequest merged = current;
    merged.ItemCount = angle.ItemCount;
    merged.FirstVobuStart = angle.FirstVobuStart;
    merged.LastVobuEnd = angle.LastVobuEnd;
    if (angle.FirstIlvuEnd != 0) merged.FirstIlvuEnd = angle.FirstIlvuEnd;
    if (angle.LastVobuStart != 0) merged.LastVobuStart = angle.LastVobuStart;
    return merged;
}

}  // namespace

std::uint32_t PresEngine::SetAngle(std::int32_t angle, const tagPlayRequest* request) {
    Sequence seq(*this);
    if (angle < 0 || angle > 8) return kBadArgument;
    if (angle == m_angle || m_play_list.size() == 0 || !m_request) return kOk;

    // Everything is checked before the request, play list and counts change.
    std::vector<tagVobEntry> entries;
    if (request && !copy_entries(*request, &entries)) return kBadArgument;
    if (m_play_list.seamless_angle()) {
        if (request) {
            m_pending_request = merge_angle_request(*m_request, *request);
            m_pending_entries = std::move(entries);
        } else {
            m_pending_request.reset();
            m_pending_entries.clear();
        }
        m_pending_angle = angle;
        return kOk;
    }
    constexpr std::uint32_t kFailed = 0xFFFFFFFF;
    if (!m_pci || m_end_of_cell) return kFailed;
    std::uint32_t destination = m_pci->angle_destination(angle + 1);
    std::uint32_t distance = destination & 0x7FFFFFFF;
    if (distance == 0 || distance == 0x7FFFFFFF) return kFailed;
    std::int64_t target = (destination & 0x80000000u) ? std::int64_t{m_nav_index} - distance
                                                       : std::int64_t{m_nav_index} + distance;
    tagPlayRequest next = *m_request;
    PlayList list;
    if (request) {
        next = merge_angle_request(*m_request, *request);
        target += std::int64_t{m_request->FirstVobuStart} - request->FirstVobuStart;
        if (!list.build(next, entries)) return kFailed;
    } else if (!list.build(next, m_entries)) {
        return kFailed;
    }
    if (target < 0 || target >= list.total()) return kFailed;

    m_unit_count = 0;
    if (request) {
        m_request = next;
        m_entries = std::move(entries);
    }
    m_pending_angle = -1;
    m_angle = angle;
    m_queue.current().angle = angle + 1;
    m_request->Angle = static_cast<std::uint16_t>(angle + 1);
    return jump_to(seq, static_cast<std::uint32_t>(target));
}

// Runs at each NAV pack of an interleaved cell before its records are
// taken; true when it set a new target (the pack is not delivered).
bool PresEngine::interleaved_step(const PackInfo& info) {
    bool scan = m_scan_mode == kScanForward || m_scan_mode == kScanBackward;
    bool held_unit_end = m_dsi && m_dsi->unit_end_marked();
    if (!scan && m_dsi && m_dsi->unit_start()) {
        m_unit_index = m_nav_index;
        m_unit_dsi = std::make_unique<DsiPacket>(*m_dsi);
    }
    if (m_pending_angle >= 0 && (m_unit_count == 1 || scan)) {
        std::unique_ptr<DsiPacket> from_pack;
        const DsiPacket* unit = m_unit_dsi.get();
        if (!unit && scan && info.dsi) {
            from_pack = std::make_unique<DsiPacket>(info.dsi);
            unit = from_pack.get();
        }
        int angle = m_pending_angle;
        m_pending_angle = -1;
        std::uint32_t address = unit ? unit->angle_address(angle) : 0;
        if (address == DsiPacket::kNoAngle) {
            m_no_more_items = true;
            m_open_next = true;
            return true;
        }
        if (address != 0) {
            tagPlayRequest next = m_pending_request.value_or(*m_request);
            const std::vector<tagVobEntry>& entries = m_pending_request ? m_pending_entries : m_entries;
            PlayList list;
            std::int64_t target = std::int64_t{address} + m_unit_index +
                                  (std::int64_t{m_request->FirstVobuStart} - next.FirstVobuStart);
            if (list.build(next, entries) && target >= 0 && target < list.total()) {
                if (m_pending_request) {
                    m_request = next;
                    m_entries = std::move(m_pending_entries);
                }
                m_pending_request.reset();
                m_pending_entries.clear();
                m_angle = angle;
                m_queue.current().angle = angle + 1;
                m_request->Angle = static_cast<std::uint16_t>(angle + 1);
                rebuild_play_list();
                m_target = static_cast<std::uint32_t>(target);
                m_reposition = true;
                return true;
            }
        }
    }
    if (held_unit_end) {
        std::uint32_t next = m_dsi->next_unit_start();
        if (next == DsiPacket::kNoUnit) {
            m_no_more_items = true;
            m_open_next = true;
            return true;
        }
        // A next unit behind this pack would read the same units for ever:
        // such a pointer is ignored and the cell is read straight on.
        std::uint64_t target = std::uint64_t{m_nav_index} + next;
        if (target < m_position) return false;
        if (target >= m_play_list.total()) {
            // The next unit lies beyond this cell's range: the cell ends here.
            m_no_more_items = true;
            m_open_next = true;
            return true;
        }
        m_target = static_cast<std::uint32_t>(target);
        m_reposition = true;
        return true;
    }
    return false;
}

bool PresEngine::scan_target(const PackInfo&) {
    const DsiPacket* dsi = m_dsi ? m_dsi.get() : m_unit_dsi.get();
    if (!dsi) return false;
    std::uint32_t base = m_dsi ? m_nav_index : m_unit_index;
    bool forward = m_speed < 52000;
    int steps = forward ? m_speed / 2000 : (m_speed - kBackwardScanBase) / 2000;
    std::uint32_t distance = forward ? dsi->forward(steps) : dsi->backward(steps);
    if (distance == 0) return false;
    if (distance == DsiPacket::kNoVobu) {
        m_target = kEnd;
    } else if (forward) {
        // Past the cell's last sector: the scan leaves the cell forwards.
        std::uint64_t target = std::uint64_t{base} + distance;
        m_target = target >= m_play_list.total() ? kEnd : static_cast<std::uint32_t>(target);
    } else {
        // Before the cell's start the scan leaves the cell backwards; so it
        // does when the pointers fail to move it back past the last pack it
        // jumped from (they would read the same VOBUs for ever).
        bool no_progress = base >= m_scan_last_nav;
        m_target = distance > base || no_progress ? kEnd : base - distance;
        m_scan_last_nav = base;
    }
    return true;
}

}  // namespace stagehand
