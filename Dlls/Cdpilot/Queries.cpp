// Queries and settings.
#include "ItemPlan.h"
#include "Navigator.h"

namespace cdpilot {
namespace {

std::int32_t sectors_to_ms(std::uint32_t sectors) {
    // The product is formed in 64 bits, since in 32 bits it would wrap from 4,294,968 sectors on.
    // The division drops the fraction: 75 sectors give 1000 ms, 1 sector gives 13.
    return static_cast<std::int32_t>(std::uint64_t{sectors} * 1000 / kSectorsPerSecond);
}

}  // namespace

std::uint32_t VideoCdNavigator::GetLastError() {
    std::int32_t pending = 0;
    with_presenter([&](IVideoCdPresenter& p) { p.GetParam(kCdstageParamDecoderError, &pending); });
    // The presenter's error goes first and leaves m_last_error in place, so the navigator's own
    // code is still there for a later call. Only that code is cleared by being read here.
    if (pending != 0) return static_cast<std::uint32_t>(pending);
    std::scoped_lock lock(m_lock);
    const std::uint32_t code = m_last_error;
    m_last_error = kOk;
    return code;
}

// Returns kOk whatever happens. A null pointer and an unknown id are both ignored, and an unknown
// id leaves *value as the caller set it.
std::uint32_t VideoCdNavigator::GetParam(std::uint32_t id, std::int32_t* value) {
    if (!value) return kOk;
    switch (id) {
    case kVcdParamCapabilities:
        *value = 0;
        break;
    case kVcdParamTrackCount: {
        std::scoped_lock lock(m_lock);
        *value = m_ctx ? static_cast<std::int32_t>(m_ctx->track_count()) : 0;
        break;
    }
    case kVcdParamCurrentTrack: {
        std::scoped_lock lock(m_lock);
        *value = m_ctx && m_seq ? static_cast<std::int32_t>(item_track_number(*m_ctx, m_seq->item())) : 0;
        break;
    }
    case kVcdParamMotion: {
        std::int32_t rate = 0;
        // The presenter is asked before m_lock is taken, as in the other queries here; keep that
        // order. When it could not be asked, the last known m_rate stands.
        const bool asked = with_presenter([&](IVideoCdPresenter& p) { p.GetRate(&rate); });
        std::scoped_lock lock(m_lock);
        if (asked) m_rate = rate;
        // Paused, stopped and closed are not replaced by a motion worked out from the rate; any
        // other motion is refreshed from it before it is reported.
        if (m_motion != kVcdMotionPaused && m_motion != kVcdMotionStopped && m_motion != kVcdMotionClosed)
            set_motion_from_rate(m_rate);
        *value = m_motion;
        break;
    }
    case kVcdParamItemKind: {
        std::scoped_lock lock(m_lock);
        // Answers for item 0 of the context, not for the item now playing. Without a context
        // *value stays untouched, unlike the track queries, which write 0.
        if (m_ctx) *value = m_ctx->item_at(0).kind;
        break;
    }
    case kVcdParamPaused: {
        std::scoped_lock lock(m_lock);
        *value = m_paused ? 1 : 0;
        break;
    }
    case kVcdParamIsPal: {
        std::scoped_lock lock(m_lock);
        *value = m_video_type > 4 ? 1 : 0;
        break;
    }
    case kVcdParamScreenMode:
        with_presenter([&](IVideoCdPresenter& p) { p.GetParam(kCdstageParamScreenMode, value); });
        break;
    default:
        break;
    }
    return kOk;
}

// The meaning of value depends on the id: a window handle, or a word passed on to the presenter in
// pointer form. The result is kOk even when no presenter took the setting.
std::uint32_t VideoCdNavigator::SetParam(std::uint32_t id, std::uintptr_t value) {
    void* pointer = reinterpret_cast<void*>(value);
    switch (id) {
    case kVcdSetDisplayWindow:
        // The window is also kept in m_window; the other settings are only passed on and leave
        // nothing behind in the navigator.
        m_window.set(reinterpret_cast<platform::WindowHandle>(value));
        with_presenter([&](IVideoCdPresenter& p) { p.SetParam(kCdstageParamWindow, pointer); });
        break;
    case kVcdSetWindowUpdate:
        with_presenter([&](IVideoCdPresenter& p) { p.SetParam(kCdstageParamWindowUpdate, pointer); });
        break;
    case kVcdSetVideoParam: {
        auto* param = static_cast<Cdpilot::tagVideoParam*>(pointer);
        // Only records of this one kind go further, and the presenter gets the address of the
        // Value field, not of the record.
        if (param && param->Kind == kVcdVideoParamForwarded)
            with_presenter([&](IVideoCdPresenter& p) { p.SetParam(kCdstageParamColourAdjust, &param->Value); });
        break;
    }
    case kVcdSetScreenMode:
        with_presenter([&](IVideoCdPresenter& p) { p.SetParam(kCdstageParamScreenMode, pointer); });
        break;
    case kVcdSetColourKeyRect:
        with_presenter([&](IVideoCdPresenter& p) { p.SetParam(kCdstageParamRepaint, pointer); });
        break;
    case kVcdSetVideoScanMode:
        with_presenter([&](IVideoCdPresenter& p) { p.SetParam(kCdstageParamFrameDisplay, pointer); });
        break;
    case kVcdSetOverlayClientRect:
        with_presenter([&](IVideoCdPresenter& p) { p.SetParam(kCdstageParamDestRect, pointer); });
        break;
    default:
        break;
    }
    return kOk;
}

std::uint32_t VideoCdNavigator::GetRate(std::int32_t* rate) {
    std::int32_t r = 0;
    const bool asked = with_presenter([&](IVideoCdPresenter& p) { p.GetRate(&r); });
    std::scoped_lock lock(m_lock);
    if (asked) m_rate = r;
    if (rate) *rate = m_rate;
    return kOk;
}

std::uint32_t VideoCdNavigator::GetLength(std::int32_t* ms) {
    std::int32_t sectors = 0;
    with_presenter([&](IVideoCdPresenter& p) { p.GetLength(&sectors); });
    if (ms) *ms = sectors_to_ms(static_cast<std::uint32_t>(sectors));
    return kOk;
}

std::uint32_t VideoCdNavigator::GetPosition(std::int32_t* ms) {
    if (!ms) return kOk;
    {
        // The lock covers just this test and is released at the end of the block, before the
        // presenter is called.
        std::scoped_lock lock(m_lock);
        if (m_motion == kVcdMotionStopped || !m_presenter) {
            *ms = 0;
            return kOk;
        }
    }
    std::int32_t seconds = 0;
    // The presenter counts whole seconds, so the position moves in steps of 1000 ms: 12 seconds
    // give 12000.
    with_presenter([&](IVideoCdPresenter& p) { p.GetTime(&seconds); });
    *ms = seconds * 1000;
    return kOk;
}

std::uint32_t VideoCdNavigator::GetStartPosition(std::int32_t* ms) {
    std::scoped_lock lock(m_lock);
    // The item's bounds are kept as sectors and converted on each call; a start of 4500 gives
    // 60000 ms.
    if (ms) *ms = sectors_to_ms(m_item_start);
    return kOk;
}

std::uint32_t VideoCdNavigator::GetEndPosition(std::int32_t* ms) {
    std::scoped_lock lock(m_lock);
    if (ms) *ms = sectors_to_ms(m_item_end);
    return kOk;
}

}  // namespace cdpilot
