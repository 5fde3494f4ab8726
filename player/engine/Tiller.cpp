/*
 * Loads the Video CD navigator's library, creates the navigator through a function looked up by
 * name, and forwards commands and queries to it. StartUp must come first: while m_navigator is
 * null, commands reach no engine and queries return their presets. The drive letter is read only
 * when the navigator is created, so it has to be set before StartUp, whereas a display window may
 * be set earlier or later. m_motion is an estimate derived from commands and rates until GetMotion
 * replaces it with the engine's own answer.
 */
#include "Tiller.h"

#include <cstring>

#include "Clock.h"

namespace {
constexpr const char* kLibraryName = "CDPILOT.DLL";
}

TCdpilotigator::TCdpilotigator(QObject* owner)
    : QObject(owner), m_program_folder(engine::ProgramFolderWithSeparator()), m_clock(platform::tick_ms) {}

// The navigator has to be destroyed while its library is still loaded, so this goes through
// Terminate and does not leave it to the members' destructors.
TCdpilotigator::~TCdpilotigator() { Terminate(); }

void TCdpilotigator::Report(std::uint32_t code) {
    m_last_result = code;
    // Callers often hold m_lock at this point. The lock is recursive, so a slot connected directly
    // can call back into this object on the same thread.
    if (code != 0) emit OnVcdNavError(this, static_cast<std::int32_t>(code));
}

void TCdpilotigator::CreateCdpilot() {
    m_library = engine::LoadEngineLibrary(m_program_folder, kLibraryName);
    // A library found elsewhere clears the folder, so ProgramFolder() is non-empty only while it
    // still names a usable place.
    if (m_library.library && !m_library.from_program_folder) m_program_folder.clear();
    if (!m_library.library) return;
    auto create = m_library.library->function<CdpilotCreateFn>("Cdpilot_Create");
    if (!create) return;
    Cdpilot::tagCreateParam record{};
    // Seven bytes are the six characters of the path and its terminator. The next line replaces
    // the X, so drive letter D gives D:\VCD.
    std::memcpy(record.Drive, "X:\\VCD", 7);
    record.Drive[0] = m_drive_letter;
    IVideoCdNavigator* navigator = nullptr;
    std::uint32_t code = 0;
    {
        std::scoped_lock lock(m_lock);
        code = create(&record, &navigator);
    }
    // A code that arrives together with a navigator is only stored; it is signalled only when no
    // navigator came back.
    m_last_result = code;
    m_navigator = navigator;
    if (!m_navigator) {
        if (code != 0) Report(code);
        return;
    }
    // Delivers a window that was set before the navigator existed.
    if (m_display) {
        std::scoped_lock lock(m_lock);
        Report(m_navigator->SetParam(kVcdSetDisplayWindow, reinterpret_cast<std::uintptr_t>(m_display)));
    }
}

void TCdpilotigator::DestroyCdpilot() {
    if (!m_library.library) return;
    // The destroy function lives in the library, so it is looked up and called before the library
    // is released. Without a navigator only the library is released.
    if (auto destroy = m_library.library->function<CdpilotDestroyFn>("Cdpilot_Destroy"); destroy && m_navigator) {
        std::scoped_lock lock(m_lock);
        destroy(m_navigator);
    }
    m_navigator = nullptr;
    m_library.library.reset();
}

int TCdpilotigator::StartUp() {
    CreateCdpilot();
    // Leaves kNotStarted, a state in which RefreshMotion ignores rate changes.
    m_motion = kPlaying;
    if (!m_navigator) return 0;
    std::int32_t caps = 0;
    {
        std::scoped_lock lock(m_lock);
        Report(m_navigator->GetParam(kVcdParamCapabilities, &caps));
    }
    // Bit 0 alone decides: 3 means the engine has its own thread, 2 means it has not.
    m_engine_has_thread = (caps & 1) != 0;
    return 1;
}

void TCdpilotigator::Terminate() {
    DestroyCdpilot();
    m_motion = kNotStarted;
}

// Changes the local state only; no command goes to the engine. The overload with a range is the
// one that does.
void TCdpilotigator::Play() {
    m_motion = kPlaying;
    m_rate = 1000;
}

void TCdpilotigator::Play(std::uint32_t from_ms, std::uint32_t to_ms) {
    if (m_navigator) {
        std::scoped_lock lock(m_lock);
        Report(m_navigator->Play(from_ms, to_ms));
    }
    m_motion = kPlaying;
    m_rate = 1000;
}

void TCdpilotigator::Stop() {
    if (m_navigator) {
        std::scoped_lock lock(m_lock);
        Report(m_navigator->Stop());
    }
    m_motion = kStopped;
}

void TCdpilotigator::MenuCall(std::uint32_t kind, std::uint32_t argument) {
    // A kind above the last menu command is dropped without touching the last result.
    if (kind > kVcdMenuSelectNumber || !m_navigator) return;
    std::scoped_lock lock(m_lock);
    Report(m_navigator->MenuCall(kind, argument));
}

void TCdpilotigator::SetActivatePoint(std::int32_t x, std::int32_t y) {
    if (!m_navigator) return;
    // Packs the point as x in the low and y in the high 16 bits: (100, 50) gives 50 * 65536 + 100
    // = 3276900. The mask keeps the sign bits of a negative x out of y.
    const std::uint32_t argument = (static_cast<std::uint32_t>(x) & 0xFFFF) | static_cast<std::uint32_t>(y) << 16;
    std::scoped_lock lock(m_lock);
    Report(m_navigator->MenuCall(kVcdMenuSelectAtPoint, argument));
}

void TCdpilotigator::SetPause(bool on) {
    if (m_navigator) {
        std::scoped_lock lock(m_lock);
        if (on) {
            Report(m_navigator->PauseOn());
            // A second pause must not save kPaused as the state to return to, or resuming would
            // never leave it.
            if (m_motion != kPaused) m_motion_before_pause = m_motion;
            m_motion = kPaused;
        } else {
            Report(m_navigator->PauseOff());
            if (m_motion_before_pause != kPaused) m_motion = m_motion_before_pause;
        }
    }
    m_paused = on;
}

void TCdpilotigator::RefreshMotion(std::int32_t rate) {
    // These states end only through their own commands; a rate change while paused or stopped must
    // not make the component look as if it were playing.
    if (m_motion == kPaused || m_motion == kStopped || m_motion == kNotStarted) return;
    // A backward scan is 50000 plus its speed.
    if (rate > 50000 || rate < 0) {
        m_motion = kScanningBackward;
    } else if (rate == 0) {
        m_motion = kStill;
    } else if (rate == 1000) {
        m_motion = kPlaying;
    } else {
        // What remains is forward at other than normal speed: 2000 ends here, while 52000 was
        // taken by the backward case.
        m_motion = kScanning;
    }
}

void TCdpilotigator::SetRate(std::int32_t rate) {
    RefreshMotion(rate);
    m_rate = rate;
    if (!m_navigator) return;
    std::scoped_lock lock(m_lock);
    Report(m_navigator->SetRate(rate));
}

std::int32_t TCdpilotigator::GetRate() {
    if (m_navigator) {
        std::scoped_lock lock(m_lock);
        Report(m_navigator->GetRate(&m_rate));
    }
    RefreshMotion(m_rate);
    return m_rate;
}

void TCdpilotigator::SetPosition(engine::PackedTime time) {
    const std::uint32_t now = m_clock();
    // Drops calls that follow an accepted one too closely. After one at 1000 ms, a call at 2000 is
    // ignored and one at 2500 passes. Dropped calls do not restart the interval, and
    // m_position_set lets the very first call through.
    if (m_position_set && platform::elapsed_ms(m_last_position_call, now) < kPositionInterval) return;
    const std::uint32_t seconds = engine::VcdTimeToSeconds(time);
    SetPrecisePosition(seconds * 1000);
    m_last_position_call = now;
    m_position_set = true;
}

// Not subject to the interval in SetPosition, so each call reaches the engine.
void TCdpilotigator::SetPrecisePosition(std::uint32_t ms) {
    if (!m_navigator) return;
    std::scoped_lock lock(m_lock);
    Report(m_navigator->SetPosition(ms));
}

// Shared body of the time queries; the caller passes the navigator method to run. Without a
// navigator the result is 0.
std::uint32_t TCdpilotigator::GetMs(std::uint32_t (IVideoCdNavigator::*query)(std::int32_t*)) {
    std::int32_t ms = 0;
    if (m_navigator) {
        std::scoped_lock lock(m_lock);
        Report((m_navigator->*query)(&ms));
    }
    return static_cast<std::uint32_t>(ms);
}

engine::PackedTime TCdpilotigator::GetLength() {
    // The division drops the fraction, so 61999 ms is shown as 61 seconds.
    return engine::SecondsToVcdTime(GetMs(&IVideoCdNavigator::GetLength) / 1000);
}
engine::PackedTime TCdpilotigator::GetPosition() {
    return engine::SecondsToVcdTime(GetMs(&IVideoCdNavigator::GetPosition) / 1000);
}
std::uint32_t TCdpilotigator::GetPrecisePosition() { return GetMs(&IVideoCdNavigator::GetPosition); }
std::uint32_t TCdpilotigator::GetStartPosition() { return GetMs(&IVideoCdNavigator::GetStartPosition); }
std::uint32_t TCdpilotigator::GetEndPosition() { return GetMs(&IVideoCdNavigator::GetEndPosition); }

std::int32_t TCdpilotigator::GetParam(std::uint32_t id, std::int32_t preset) {
    std::int32_t value = preset;
    if (m_navigator) {
        std::scoped_lock lock(m_lock);
        Report(m_navigator->GetParam(id, &value));
    }
    return value;
}

std::int32_t TCdpilotigator::GetCapabilities() { return GetParam(kVcdParamCapabilities, 0); }
std::int32_t TCdpilotigator::GetCurrentTrack() { return GetParam(kVcdParamCurrentTrack, 0); }
std::int32_t TCdpilotigator::GetItemType() { return GetParam(kVcdParamItemKind, 0); }
std::int32_t TCdpilotigator::GetScreenMode() { return GetParam(kVcdParamScreenMode, 0); }
bool TCdpilotigator::GetPause() { return GetParam(kVcdParamPaused, 0) != 0; }
bool TCdpilotigator::GetIsPal() { return GetParam(kVcdParamIsPal, 0) != 0; }

std::int32_t TCdpilotigator::GetMotion() {
    // Without a navigator the preset also overwrites the cached motion with kNotStarted.
    const std::int32_t motion = GetParam(kVcdParamMotion, kNotStarted);
    m_motion = static_cast<Motion>(motion);
    return motion;
}

std::uint32_t TCdpilotigator::GetLastError() {
    if (m_navigator) {
        std::scoped_lock lock(m_lock);
        m_last_result = m_navigator->GetLastError();
    }
    return m_last_result;
}

void TCdpilotigator::SetDisplayHwnd(platform::WindowHandle window) {
    if (!window) return;
    m_display = window;
    if (!m_navigator) return;
    std::scoped_lock lock(m_lock);
    // The handle itself travels as the integer argument, whereas rectangles and flags are passed
    // by address.
    Report(m_navigator->SetParam(kVcdSetDisplayWindow, reinterpret_cast<std::uintptr_t>(window)));
}

void TCdpilotigator::UpdateWindow() {
    if (!m_navigator) return;
    std::scoped_lock lock(m_lock);
    // Zero stands for "no record"; the overload below passes the address of one.
    Report(m_navigator->SetParam(kVcdSetWindowUpdate, 0));
}

void TCdpilotigator::UpdateWindow(const orvex::Rect& destination) {
    if (!m_navigator) return;
    // The presenter's window record: source, destination and a flag.
    struct {
        orvex::Rect Source;
        orvex::Rect Dest;
        std::int32_t Flag;
    } record{{}, destination, 0};
    std::scoped_lock lock(m_lock);
    Report(m_navigator->SetParam(kVcdSetWindowUpdate, reinterpret_cast<std::uintptr_t>(&record)));
}

void TCdpilotigator::SetVideoParam(std::int32_t value) {
    m_video_param = value;
    if (!m_navigator) return;
    Cdpilot::tagVideoParam record{kVcdVideoParamForwarded, static_cast<std::uint32_t>(value)};
    Report(m_navigator->SetParam(kVcdSetVideoParam, reinterpret_cast<std::uintptr_t>(&record)));
}

// stored is the caller's own member for that colour and is set even without a navigator, so the
// getters return the last requested value. The engine's result is neither kept nor signalled.
void TCdpilotigator::SetColour(std::int32_t kind, std::int32_t value, std::int32_t& stored) {
    if (m_navigator) {
        Cdpilot::tagVideoParam record{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(value)};
        std::scoped_lock lock(m_lock);
        m_navigator->SetParam(kVcdSetVideoParam, reinterpret_cast<std::uintptr_t>(&record));
    }
    stored = value;
}

void TCdpilotigator::CaptureFrame(const char* path) {
    if (!m_navigator) return;
    std::scoped_lock lock(m_lock);
    Report(m_navigator->SetParam(kVcdSetCapture, reinterpret_cast<std::uintptr_t>(path)));
}

void TCdpilotigator::SetScreenMode(bool on) {
    if (!m_navigator) return;
    std::int32_t flag = on ? 1 : 0;
    std::scoped_lock lock(m_lock);
    Report(m_navigator->SetParam(kVcdSetScreenMode, reinterpret_cast<std::uintptr_t>(&flag)));
}

void TCdpilotigator::PaintColorKey(const orvex::Rect& rect) {
    if (!m_navigator) return;
    orvex::Rect copy = rect;
    Report(m_navigator->SetParam(kVcdSetColourKeyRect, reinterpret_cast<std::uintptr_t>(&copy)));
}

void TCdpilotigator::SetVideoScanMode(std::int32_t mode) {
    m_video_scan_mode = mode;
    if (!m_navigator) return;
    // Passes the member's address, which stays valid after the call, unlike that of a local.
    Report(m_navigator->SetParam(kVcdSetVideoScanMode, reinterpret_cast<std::uintptr_t>(&m_video_scan_mode)));
}

bool TCdpilotigator::NotifyOverlayClientSize(const orvex::Rect* rect) {
    if (rect) m_overlay_client = *rect;
    // With nobody to notify the call counts as successful; the rectangle has already been
    // remembered.
    if (!m_navigator) return true;
    Report(m_navigator->SetParam(kVcdSetOverlayClientRect, reinterpret_cast<std::uintptr_t>(&m_overlay_client)));
    return m_last_result == 0;
}
