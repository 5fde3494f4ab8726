/*
 * Plays a single file through a player object created from a library loaded at run time. Open
 * discards the previous player, creates a new one, opens the file and starts playback; Close
 * destroys the player and unloads the library. Playback commands change m_state only after the
 * player has accepted them, and a refusal goes to OnError through Report. The display window is
 * kept across players and handed to each new one.
 */
#include "fpengn.h"

#include <cstring>

#include "EngineError.h"
#include "Filereel.h"
#include "MessageBox.h"

namespace {
constexpr const char* kLibraryName = "FILEREEL.DLL";
}

TDvdFilePlay::TDvdFilePlay(QObject* owner) : QObject(owner) {}

TDvdFilePlay::~TDvdFilePlay() { Close(); }

void TDvdFilePlay::Report(std::uint32_t code) {
    m_last_result = code;
    if (code != 0) emit OnError(this, static_cast<std::int32_t>(code));
}

// A missing library or function is shown in a message box, while a failed creation goes through
// Report. What was loaded by then is kept and released by the next Close.
bool TDvdFilePlay::CreateFilePlay() {
    m_library = engine::LoadEngineLibrary("", kLibraryName);
    if (!m_library.library) {
        platform::show_message_box("Cannot load fileplay.", "");
        return false;
    }
    auto create = m_library.library->function<DvdFPCreateFn>("DvdFP_Create");
    if (!create) {
        platform::show_message_box("Cannot create fileplay.", "");
        return false;
    }
    filereel::IFilePlayer* player = nullptr;
    const orvex::ResultCode code = create(&player);
    m_player = player;
    if (!player || code != 0) {
        Report(code);
        return false;
    }
    // The window may have been set before any player existed, so it is passed on here.
    if (m_display) m_player->Control(filereel::kControlWindow, m_display);
    return true;
}

void TDvdFilePlay::DestroyFilePlay() {
    if (!m_library.library) return;
    if (m_player) {
        // The destroy function belongs to the library, so the player must go before the library is
        // released.
        if (auto destroy = m_library.library->function<DvdFPDestroyFn>("DvdFP_Destroy")) destroy(m_player);
        m_player = nullptr;
    }
    m_library.library.reset();
}

bool TDvdFilePlay::Open(const char* name) {
    // Stopping needs the player that Close destroys, hence the order. Both are harmless when
    // nothing is open.
    Stop();
    Close();
    m_last_result = 0;
    m_length_known = true;
    // A name of exactly kMaxFileName characters is accepted. A null name is reported with the same
    // code as one that is too long.
    if (!name || std::strlen(name) > kMaxFileName) {
        Report(engine::kFileNameTooLong);
        return false;
    }
    std::strncpy(m_file_name, name, kMaxFileName);
    if (!CreateFilePlay()) {
        m_file_name[0] = '\0';
        return false;
    }
    const orvex::ResultCode code = m_player->Open(m_file_name);
    m_last_result = code;
    // An unknown length is not a failure: playback goes on, m_length_known records it, and no
    // error is signalled although the code stays in m_last_result.
    if (code == filereel::kNoLength) {
        m_length_known = false;
    } else if (code != 0) {
        Report(code);
        return false;
    }
    // Leaves kClosed before playback starts, because the time queries do nothing in that state. If
    // Play is refused, the file stays open as stopped and Open still returns true.
    m_state = kStopped;
    Play();
    return true;
}

void TDvdFilePlay::Close() {
    DestroyFilePlay();
    std::memset(m_file_name, 0, sizeof m_file_name);
    m_state = kClosed;
}

void TDvdFilePlay::Play() {
    if (!m_player || m_state == kPlaying) return;
    // From still or slow motion the player is already running, so normal speed returns by ending
    // the scan; other states need a real start.
    const orvex::ResultCode code = (m_state == kStill || m_state == kSlow) ? m_player->ScanOff() : m_player->Play();
    if (code == 0) {
        // m_state is not set here: it becomes kPlaying inside SetRate, once the player has
        // accepted the rate.
        SetRate(1000);
    } else {
        Report(code);
    }
}

void TDvdFilePlay::Stop() {
    if (!m_player) return;
    const orvex::ResultCode code = m_player->Stop();
    if (code == 0) {
        m_state = kStopped;
    } else {
        Report(code);
    }
}

void TDvdFilePlay::Pause() {
    if (!m_player || m_state == kPaused) return;
    const orvex::ResultCode code = m_player->Pause();
    if (code == 0) {
        m_state = kPaused;
    } else {
        Report(code);
    }
}

void TDvdFilePlay::Resume() {
    if (!m_player || m_state != kPaused) return;
    const orvex::ResultCode code = m_player->Resume();
    if (code == 0) {
        m_state = kPlaying;
    } else {
        Report(code);
    }
}

void TDvdFilePlay::StateFromRate(std::int32_t rate) {
    // Only the low 16 bits are compared, so a backward rate that was held as a signed 16-bit
    // number still matches: -13536 becomes 52000. Rates not listed leave the state as it was.
    switch (static_cast<std::uint16_t>(rate)) {
    case 0: m_state = kStill; break;
    case 500: m_state = kSlow; break;
    case 1000: m_state = kPlaying; break;
    case 2000: case 4000: case 8000: m_state = kForwardScan; break;
    case 52000: case 54000: case 58000: m_state = kBackwardScan; break;
    default: break;
    }
}

void TDvdFilePlay::SetRate(std::int32_t rate) {
    // Remembered even when there is no player or the player refuses the rate.
    m_rate = rate;
    if (!m_player) return;
    const orvex::ResultCode code = m_player->SetRate(rate);
    if (code == 0) {
        StateFromRate(rate);
    } else {
        Report(code);
    }
}

engine::PackedTime TDvdFilePlay::GetLength() {
    if (m_state != kClosed && m_player) {
        std::uint8_t hms[3] = {};
        // The result is stored without Report, so a failing query raises no OnError and the last
        // good length is returned.
        m_last_result = m_player->GetLength(hms);
        if (m_last_result == 0) m_length = engine::pack_time(hms[0], hms[1], hms[2]);
    }
    return m_length;
}

engine::PackedTime TDvdFilePlay::GetPosition() {
    if (m_state != kClosed && m_player) {
        std::uint8_t hms[3] = {};
        m_last_result = m_player->GetPosition(hms);
        if (m_last_result == 0) m_position = engine::pack_time(hms[0], hms[1], hms[2]);
    }
    return m_position;
}

void TDvdFilePlay::SetPosition(engine::PackedTime time) {
    if (m_state == kClosed || !m_player) return;
    // The player takes whole seconds as three bytes; any frames in the packed time are dropped.
    const std::uint8_t hms[3] = {engine::time_hours(time), engine::time_minutes(time), engine::time_seconds(time)};
    m_last_result = m_player->SetPosition(hms);
}

void TDvdFilePlay::SetDisplayHwnd(platform::WindowHandle window) {
    if (!window) return;
    m_display = window;
    if (m_player) m_player->Control(filereel::kControlWindow, window);
}

void TDvdFilePlay::UpdateWindow() {
    // A null record asks for a refresh without a new rectangle; the overload below supplies a
    // destination.
    if (m_display && m_player) m_player->Control(filereel::kControlWindowRect, nullptr);
}

void TDvdFilePlay::UpdateWindow(const orvex::Rect& destination) {
    filereel::ZoomRecord zoom{{}, destination, 0};
    if (m_display && m_player) m_player->Control(filereel::kControlWindowRect, &zoom);
}

void TDvdFilePlay::NotifyOverlayClientSize(const orvex::Rect& client) {
    orvex::Rect rect = client;
    if (m_display && m_player) m_player->Control(filereel::kControlRepaint, &rect);
}

void TDvdFilePlay::PaintColorKey(const orvex::Rect* rect) {
    if (!rect || !m_display || !m_player) return;
    // The player receives the address of a copy, which is valid only during the call.
    orvex::Rect copy = *rect;
    m_player->Control(filereel::kControlRepaint, &copy);
}

void TDvdFilePlay::SetAspectRatio(std::uint32_t value) {
    m_aspect_ratio = value;
    // This setter and the three below keep the value first and pass the member's address, so the
    // setting is remembered without a player. A failure shows only in m_last_result.
    if (m_player) m_last_result = m_player->Control(filereel::kControlDisplayNotify, &m_aspect_ratio);
}

void TDvdFilePlay::SetScreenMode(std::uint32_t value) {
    m_screen_mode = value;
    if (m_player) m_last_result = m_player->Control(filereel::kControlScreenMode, &m_screen_mode);
}

void TDvdFilePlay::SetStereoMode(bool surround) {
    m_stereo_mode = surround ? 1 : 0;
    if (m_player) m_last_result = m_player->Control(filereel::kControlStereoMode, &m_stereo_mode);
}

void TDvdFilePlay::SetVideoParam(std::uint32_t value) {
    m_video_param = value;
    if (m_player) m_last_result = m_player->Control(filereel::kControlColourAdjust, &m_video_param);
}
