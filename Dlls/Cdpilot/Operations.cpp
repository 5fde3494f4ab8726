// The user's operations: moves, stop, pause, play, rate and position.
#include "Navigator.h"

namespace cdpilot {
namespace {

constexpr std::uint32_t kStopAgainMs = 20;

std::uint32_t ms_to_sectors(std::uint32_t ms) { return static_cast<std::uint32_t>(std::uint64_t{ms} * kSectorsPerSecond / 1000); }

}  // namespace

std::uint32_t VideoCdNavigator::GetVersion(std::int32_t* out) {
    if (out) *out = 1;
    return kOk;
}

bool VideoCdNavigator::move(std::uint32_t type, std::uint32_t arg, std::uint32_t& result) {
    result = kOk;
    if (!m_ctx || !m_seq) return false;
    if (m_seq->plain_tracks()) {
        switch (type) {
        case kVcdMenuPrevious: return m_seq->previous_track();
        case kVcdMenuNext: return m_seq->next_track();
        case kVcdMenuSelectNumber:
            // A track the disc does not have is refused; the play goes on.
            if (m_seq->choose_track(arg)) return true;
            result = kNoSuchNumber;
            return false;
        default: result = kBadArgument; return false;
        }
    }
    if (m_ctx->type() != DiscType::PlaySequence) return false;
    switch (type) {
    case kVcdMenuPrevious: return m_ctx->go_previous();
    case kVcdMenuNext: return m_ctx->go_next();
    case kVcdMenuReturn: return m_ctx->go_return();
    case kVcdMenuDefault: return m_ctx->go_default();
    case kVcdMenuSelectNumber:
        if (arg == 0 || !m_ctx->has_selection_number(arg - 1)) {
            result = kNoSuchNumber;
            return false;
        }
        return m_ctx->select_number(arg - 1);
    case kVcdMenuSelectAtPoint:
        return m_ctx->select_at(static_cast<std::uint16_t>(arg & 0xFFFF), static_cast<std::uint16_t>(arg >> 16));
    default: result = kBadArgument; return false;
    }
}

std::uint32_t VideoCdNavigator::MenuCall(std::uint32_t type, std::uint32_t arg) {
    // The gate is held across the move: the worker starts nothing on the
    // old list meanwhile, and a step planned before it is dropped. The
    // move count changes again with the list's restart, under the lock the
    // worker takes its steps under: a step taken on the list before its
    // restart is dropped too, and one taken after it is the new list's.
    m_gate.hold();
    ++m_moves;
    std::uint32_t result = kOk;
    bool moved = false;
    {
        std::scoped_lock lock(m_lock);
        if (!m_stopped) moved = move(type, arg, result);
    }
    if (moved) {
        if (m_presenter) {
            // Ends the item under way; a pump waiting inside returns.
            m_presenter->StopNow();
            while (!m_gate.wait_idle(kStopAgainMs)) m_presenter->StopNow();
        }
        std::scoped_lock lock(m_lock);
        ++m_moves;
        m_seq->restart();
        m_unplayable_run = 0;
        m_paused = false;
        m_rest_ms = 0;
    }
    m_gate.release();
    if (moved) wake();
    return result;
}

std::uint32_t VideoCdNavigator::Stop() {
    stop_for_good();
    return kOk;
}

std::uint32_t VideoCdNavigator::PauseOn() {
    with_presenter([&](IVideoCdPresenter& p) {
        p.Pause();
        std::scoped_lock lock(m_lock);
        m_paused = true;
        m_motion = kVcdMotionPaused;
    });
    return kOk;
}

std::uint32_t VideoCdNavigator::PauseOff() {
    if (!with_presenter([&](IVideoCdPresenter& p) {
            p.Resume();
            std::scoped_lock lock(m_lock);
            m_paused = false;
        }))
        return kOk;
    SetRate(1000);
    wake();
    return kOk;
}

std::uint32_t VideoCdNavigator::Play(std::uint32_t from_ms, std::uint32_t to_ms) {
    std::uint32_t result = kOk;
    with_presenter([&](IVideoCdPresenter& p) { result = p.Play(ms_to_sectors(from_ms), ms_to_sectors(to_ms)); });
    if (m_presenter && result == kOk) {
        std::scoped_lock lock(m_lock);
        m_paused = false;
        m_rate = 1000;
        m_motion = kVcdMotionPlaying;
    }
    wake();
    return result;
}

void VideoCdNavigator::set_motion_from_rate(std::int32_t rate) {
    if (rate == 1000) m_motion = kVcdMotionPlaying;
    else if (rate == 0) m_motion = kVcdMotionStill;
    else if (rate >= 52000) m_motion = kVcdMotionBackwardScan;
    else if (rate >= 2000 && rate <= 51999) m_motion = kVcdMotionForwardScan;
    else if (rate == 500) m_motion = kVcdMotionSlow;
}

std::uint32_t VideoCdNavigator::SetRate(std::int32_t rate) {
    if (!m_presenter) {
        std::scoped_lock lock(m_lock);
        set_motion_from_rate(rate);
        m_rate = rate;
        return kOk;
    }
    std::uint32_t result = kOk;
    with_presenter([&](IVideoCdPresenter& p) { result = change_rate(rate); (void)p; });
    wake();
    return result;
}

// With the gate held: the worker makes no call meanwhile.
std::uint32_t VideoCdNavigator::change_rate(std::int32_t rate) {
    IVideoCdPresenter& p = *m_presenter;
    bool paused = false;
    std::int32_t current = 0;
    {
        std::scoped_lock lock(m_lock);
        paused = m_paused;
        current = m_rate;
    }
    // The presenter answers "data left" (1) only to a query that comes in
    // as 0; anything else it takes for a query already answered. With
    // nothing of the item left to send a change comes too late, except the
    // way out of a scan: its reading runs ahead of the pictures shown and
    // may have reached the item's edge while the person still sees it scan.
    std::int32_t remaining = 0;
    p.GetParam(kCdstageParamDataRemaining, &remaining);
    const bool leaving_scan = current >= 2000 && (rate == 1000 || rate == 500 || rate == 0);
    if (remaining == 0 && !leaving_scan) return kOk;
    if (paused || rate == 1000) p.Resume();
    std::uint32_t result = kOk;
    const auto restart_position = [&] {
        std::int32_t seconds = 0;
        p.GetTime(&seconds);
        return seconds * static_cast<std::int32_t>(kSectorsPerSecond);
    };
    if (rate == 0) {
        if (current < 2000) {
            result = p.SetRate(0, -1);
        } else {
            // Leaving a scan: back to normal speed where the scan is, then still.
            const std::int32_t position = restart_position();
            p.SetRate(1000, -1);
            p.Seek(static_cast<std::uint32_t>(position));
            result = p.SetRate(0, position);
        }
    } else if ((rate == 500 && current == 1000) || (rate == 4000 && current == 2000) ||
               (rate == 8000 && (current == 2000 || current == 4000))) {
        result = p.SetRate(rate, -1);
    } else {
        result = p.SetRate(rate, restart_position());
    }
    std::scoped_lock lock(m_lock);
    m_paused = false;
    set_motion_from_rate(rate);
    m_rate = rate;
    return result;
}

std::uint32_t VideoCdNavigator::SetPosition(std::uint32_t ms) {
    {
        std::scoped_lock lock(m_lock);
        if (m_rate != 1000) return kOk;
    }
    std::uint32_t result = kOk;
    with_presenter([&](IVideoCdPresenter& p) { result = p.Seek(ms_to_sectors(ms)); });
    return result;
}

}  // namespace cdpilot
