// Playback time: the splitter's time (ms of the picture on screen) shifted to
// the cell's time base.
#include <algorithm>

#include "PresEngine.h"

namespace stagehand {

std::uint32_t PresEngine::GetTime(std::int32_t* ms) {
    if (!ms) return kBadArgument;
    const SplitterTime time = fetch_time();
    std::lock_guard lock(m_mutex);
    return apply_time(time, ms);
}

// Asks the splitter, with no engine lock held.
PresEngine::SplitterTime PresEngine::fetch_time() {
    SplitterTime t;
    if (!m_splitter_bound) return t;
    through(m_gate, [&] {
        if (m_ops.get_time_ms) {
            t.rc = m_ops.get_time_ms(&t.ms, &t.discontinuity);
            return;
        }
        // Fallback in whole seconds: 7 becomes 7000 ms, so the time moves in steps of 1000.
        std::int32_t seconds = 0;
        t.rc = m_ops.get_time(&seconds, &t.discontinuity);
        t.ms = seconds * 1000;
    });
    return t;
}

std::uint32_t PresEngine::apply_time(const SplitterTime& t, std::int32_t* ms) {
    if (t.rc != kOk) {
        *ms = 0;
        return t.rc;
    }
    // Until a time base is set, the first call reports 0 and leaves m_last_time at -1, so the next
    // call is still a first one.
    if (m_last_time == -1 && !m_time_base_set) {
        *ms = 0;
        return kOk;
    }
    if (t.discontinuity) m_stopped = false;
    if (!m_stopped && (m_last_time == -1 || t.discontinuity || m_held_discontinuity)) {
        if (m_next_time_offset != m_time_offset) {
            m_time_offset = m_next_time_offset;
            m_held_discontinuity = false;
        } else {
            // No new offset yet: repeat the last time, with -1 given as 0. The flag brings later
            // calls back here after the splitter's discontinuity has passed, until
            // m_next_time_offset differs.
            m_held_discontinuity = true;
            *ms = std::max(m_last_time, 0);
            return kOk;
        }
    }
    if (t.ms != 0 || m_last_time != -1) {
        std::int32_t value = t.ms;
        // A negative offset larger than the time is skipped, keeping the result from going below
        // zero: with -500, 800 gives 300 but 300 stays 300.
        if (!(m_time_offset < 0 && -m_time_offset > value)) value += m_time_offset;
        *ms = value;
        m_last_time = value;
    } else {
        *ms = 0;
        m_last_time = 0;
    }
    return kOk;
}

}  // namespace stagehand
