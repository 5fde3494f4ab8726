// TNavigator: presentation settings and the queries that refresh the
// context cache.
#include <cstring>

#include "Helmsman.h"
#include "Navgator.h"

namespace {

// SetConfig / GetConfig ids of the DVD navigator.
constexpr std::uint32_t kConfigCapabilities = 0;
constexpr std::uint32_t kConfigDisplayWindow = 1;
constexpr std::uint32_t kConfigZoom = 2;
constexpr std::uint32_t kConfigVideoParam = 3;
constexpr std::uint32_t kConfigTvSystem = 4;
constexpr std::uint32_t kConfigDolbySurround = 5;
constexpr std::uint32_t kConfigAudioMute = 6;
constexpr std::uint32_t kConfigScreenMode = 7;
constexpr std::uint32_t kConfigColourKey = 8;
constexpr std::uint32_t kConfigVideoScanMode = 9;
constexpr std::uint32_t kConfigOverlayClient = 10;

// Kinds of the video parameter record {kind, value}.
constexpr std::int32_t kVideoParamWeave = 6;
constexpr std::int32_t kVideoParamGeneral = 7;
constexpr std::int32_t kColourUntouched = 128;

}  // namespace

// A null handle is ignored, so the window set before stays in use. The handle is remembered in
// m_display even when neither path is active. The graph is not given the new handle directly; it
// gets OwnerWindow() and its own video window again.
void TNavigator::SetDisplayHwnd(platform::WindowHandle window) {
    if (!window) return;
    m_display = window;
    if (GraphActive()) {
        m_graph->SetWindows(OwnerWindow(), m_graph_video);
    } else if (DvdActive()) {
        Report(m_navigator->SetConfig(kConfigDisplayWindow, window));
    }
}

// The record goes to the navigator as it is, so its layout must be the one built in the overload
// below. The graph path ignores it and refits its own video window.
void TNavigator::UpdateWindow(void* zoom_record) {
    if (GraphActive()) {
        m_graph->FitVideoWindow();
    } else if (DvdActive()) {
        Report(m_navigator->SetConfig(kConfigZoom, zoom_record));
    }
}

void TNavigator::UpdateWindow(const orvex::Rect& destination) {
    // The navigator's zoom record: source and destination rectangles and a
    // flag; the chain places the picture at the destination.
    struct {
        orvex::Rect Source;
        orvex::Rect Dest;
        std::int32_t Flag;
    } zoom{{}, destination, 0};
    // The address of a local struct converts to void*, which selects the other overload. The
    // record lives on this stack frame, so it is valid only until that call returns.
    UpdateWindow(&zoom);
}

void TNavigator::SetVideoParam(std::int32_t value) {
    // Stored before the active check, so the value is kept even when there is no navigator to
    // receive it.
    m_video_param = value;
    std::int32_t record[2] = {kVideoParamGeneral, value};
    if (DvdActive()) Report(m_navigator->SetConfig(kConfigVideoParam, record));
}

void TNavigator::SetColourParam(std::int32_t kind, std::int32_t value) {
    std::int32_t record[2] = {kind, value};
    if (DvdActive()) Report(m_navigator->SetConfig(kConfigVideoParam, record));
}

// The second field is filled with 128 before the query. With no active navigator, or one that
// leaves the field alone, the caller therefore gets 128.
std::int32_t TNavigator::GetColourParam(std::int32_t kind) {
    // The record's value field comes back; the navigator answers only for
    // the id as a whole, so an untouched field reads as the middle value.
    std::int32_t record[2] = {kind, kColourUntouched};
    if (DvdActive()) Report(m_navigator->GetConfig(kConfigVideoParam, record));
    return record[1];
}

void TNavigator::SetWeaveMode(bool on) {
    m_weave_mode = on;
    // Switching weave on sends {6, 1}, switching it off sends {6, 0}.
    std::int32_t record[2] = {kVideoParamWeave, on ? 1 : 0};
    if (DvdActive()) Report(m_navigator->SetConfig(kConfigVideoParam, record));
}

// Only for ids whose value is a 32-bit flag: the navigator is handed the address of a local
// integer holding 0 or 1, and nothing is cached here.
void TNavigator::SetConfigFlag(std::uint32_t id, bool on) {
    std::int32_t flag = on ? 1 : 0;
    if (DvdActive()) Report(m_navigator->SetConfig(id, &flag));
}

void TNavigator::SetDolbySurround(bool on) {
    m_dolby_surround = on;
    SetConfigFlag(kConfigDolbySurround, on);
}

void TNavigator::SetAudioMute(bool on) { SetConfigFlag(kConfigAudioMute, on); }
void TNavigator::SetScreenMode(bool on) { SetConfigFlag(kConfigScreenMode, on); }

void TNavigator::PaintColorKey(const orvex::Rect& rect) {
    // The call gets the address of a copy, so the caller's const rectangle is not exposed to it.
    orvex::Rect copy = rect;
    if (DvdActive()) Report(m_navigator->SetConfig(kConfigColourKey, &copy));
}

void TNavigator::SetVideoScanMode(std::uint32_t mode) {
    m_video_scan_mode = mode;
    if (DvdActive()) Report(m_navigator->SetConfig(kConfigVideoScanMode, &m_video_scan_mode));
}

// A null rect means "send the last known rectangle again". The new one is stored first, so it is
// kept even when the answer is false because no navigator is active.
bool TNavigator::NotifyOverlayClientSize(const orvex::Rect* rect) {
    if (rect) m_overlay_client = *rect;
    if (!DvdActive()) return false;
    Report(m_navigator->SetConfig(kConfigOverlayClient, &m_overlay_client));
    // Reads the code of the call just reported; another reported call placed between the two lines
    // would change the answer.
    return m_last_result == 0;
}

// The preset comes back when no navigator is active or the query leaves the value unwritten, so
// callers choose what "unknown" looks like.
std::int32_t TNavigator::GetConfigValue(std::uint32_t id, std::int32_t preset) {
    std::int32_t value = preset;
    if (DvdActive()) Report(m_navigator->GetConfig(id, &value));
    return value;
}

// The graph's domains in the navigator's numbering (2 stopped, 3 first
// play, 4 video-manager menu, 5 title-set menu, 6 title).
static std::int32_t domain_from_graph(std::int32_t graph_domain) {
    // A domain outside the five cases becomes 0, which lies outside the navigator's range of 2 to
    // 6.
    switch (graph_domain) {
    case kGraphDomainFirstPlay: return 3;
    case kGraphDomainVideoManagerMenu: return 4;
    case kGraphDomainTitleSetMenu: return 5;
    case kGraphDomainTitle: return 6;
    case kGraphDomainStop: return 2;
    default: return 0;
    }
}

// The graph's raw domain is kept in m_graph_domain beside the translated one. In graph mode
// without an active graph the last cached domain is returned.
std::int32_t TNavigator::GetDomain() {
    if (GraphActive()) {
        std::int32_t d = 0;
        m_graph->GetCurrentDomain(&d);
        m_graph_domain = d;
        m_domain = domain_from_graph(d);
    } else if (DvdActive()) {
        Report(m_navigator->GetDomain(&m_domain));
    } else if (!m_graph_mode) {
        // With no active navigator the answer is "stopped", but m_domain keeps its old value.
        return 2;
    }
    return m_domain;
}

std::uint32_t TNavigator::GetNumberOfTitles() {
    if (GraphActive()) {
        std::int32_t titles = 0, title = 0;
        // The cache changes only when the query succeeds; otherwise the previous count is
        // returned.
        if (m_graph->GetVolumeInfo(&titles, &title)) m_title_count = static_cast<std::uint32_t>(titles);
    } else if (DvdActive()) {
        Report(m_navigator->GetNumberOfTitles(&m_title_count));
    }
    return m_title_count;
}

std::uint32_t TNavigator::GetNumberOfPartOfTitles() {
    if (GraphActive()) {
        std::int32_t titles = 0, title = 0, chapters = 0;
        // The current title read here is the argument of the chapter query, so this call has to
        // come first.
        m_graph->GetVolumeInfo(&titles, &title);
        if (m_graph->GetNumberOfChapters(title, &chapters)) m_chapter_count = static_cast<std::uint32_t>(chapters);
    } else if (DvdActive()) {
        // Chapters are counted per title, so the title is refreshed first, which also updates
        // m_title for other readers. For title 0 the earlier chapter count is returned.
        Report(m_navigator->GetTitle(&m_title));
        // No title (first play, a menu, or a title play the navigator has
        // not taken up yet) has no chapters to count; asking would report
        // an error for a command that went well.
        if (m_title != 0) Report(m_navigator->GetNumberOfPartOfTitles(m_title, &m_chapter_count));
    }
    return m_chapter_count;
}

std::uint32_t TNavigator::GetNumberOfAudioStreams() {
    if (GraphActive()) {
        // One graph call fills both the count and the current stream, so asking for either
        // refreshes both. The navigator has a separate query for each.
        m_graph->GetCurrentAudio(&m_audio_count, &m_audio_stream);
    } else if (DvdActive()) {
        Report(m_navigator->GetNumberOfAudioStreams(&m_audio_count));
    }
    return m_audio_count;
}

std::uint32_t TNavigator::GetAudioStream() {
    if (GraphActive()) {
        m_graph->GetCurrentAudio(&m_audio_count, &m_audio_stream);
    } else if (DvdActive()) {
        Report(m_navigator->GetAudioStream(&m_audio_stream));
    }
    return m_audio_stream;
}

std::uint32_t TNavigator::GetNumberOfSubpictureStreams() {
    if (GraphActive()) {
        std::int32_t disabled = 0;
        if (m_graph->GetCurrentSubpicture(&m_subpicture_count, &m_subpicture_stream, &disabled)) {
            // The graph reports whether subpictures are disabled, while the cache holds whether
            // they are shown, hence the inversion.
            m_subpicture_shown = disabled == 0;
        }
    } else if (DvdActive()) {
        Report(m_navigator->GetNumberOfSubpictureStreams(&m_subpicture_count));
    }
    return m_subpicture_count;
}

std::uint32_t TNavigator::GetSubpictureStream() {
    if (GraphActive()) {
        // That method's graph branch reads count, stream and shown state together; its return
        // value is not needed here.
        GetNumberOfSubpictureStreams();
    } else if (DvdActive()) {
        // The navigator takes a 32-bit flag and the member is a bool, so a local carries it. It
        // starts from the cached state, which survives if the call writes nothing.
        std::uint32_t shown = m_subpicture_shown ? 1 : 0;
        Report(m_navigator->GetSubpictureStream(&shown, &m_subpicture_stream));
        m_subpicture_shown = shown != 0;
    }
    return m_subpicture_stream;
}

bool TNavigator::GetSubpictureEnabled() {
    // Called for its side effect: it refreshes m_subpicture_shown in both modes.
    GetSubpictureStream();
    return m_subpicture_shown;
}

std::uint32_t TNavigator::GetNumberOfAngles() {
    if (GraphActive()) {
        m_graph->GetCurrentAngle(&m_angle_count, &m_angle);
    } else if (DvdActive()) {
        Report(m_navigator->GetNumberOfAngles(&m_angle_count));
    }
    return m_angle_count;
}

std::uint32_t TNavigator::GetAngle() {
    if (GraphActive()) {
        m_graph->GetCurrentAngle(&m_angle_count, &m_angle);
    } else if (DvdActive()) {
        Report(m_navigator->GetAngle(&m_angle));
    }
    return m_angle;
}

std::uint32_t TNavigator::GetNumberOfMenuLanguages() {
    // There is no graph query for this, so graph mode returns the cached count.
    if (DvdActive()) Report(m_navigator->GetNumberOfMenuLanguages(&m_menu_language_count));
    return m_menu_language_count;
}

std::uint32_t TNavigator::GetTitle() {
    if (GraphActive()) {
        std::int32_t titles = 0, title = 0;
        if (m_graph->GetVolumeInfo(&titles, &title)) m_title = static_cast<std::uint32_t>(title);
    } else if (DvdActive()) {
        Report(m_navigator->GetTitle(&m_title));
    }
    return m_title;
}

std::uint32_t TNavigator::GetPartOfTitle() {
    if (GraphActive()) {
        ReadGraphLocation();
    } else if (DvdActive()) {
        Report(m_navigator->GetPartOfTitle(&m_chapter));
    }
    return m_chapter;
}

engine::PackedTime TNavigator::GetPosition() {
    if (GraphActive()) {
        ReadGraphLocation();
    } else if (DvdActive()) {
        Helmsman::tagDvdTime t{};
        Report(m_navigator->GetPosition(&t));
        // Only a successful call replaces the cached position; after a failure the caller gets the
        // last good time instead of the zeroed local.
        if (m_last_result == 0) m_position = engine::pack_time(t.Hours, t.Minutes, t.Seconds, t.Frames);
    }
    return m_position;
}

engine::PackedTime TNavigator::GetLength() {
    if (GraphActive()) {
        GraphTimeCode time;
        std::int32_t seconds = 0;
        if (m_graph->GetTotalTitleTime(&time, &seconds)) {
            // The graph's time fields are BCD, so they are packed first and then converted. The
            // mask drops the top two bits of the frame byte: 0xE4 becomes 0x24, which reads as 24
            // frames.
            m_length = engine::BcdTimeToBinary(engine::pack_time(time.hours, time.minutes, time.seconds,
                                                                 static_cast<std::uint8_t>(time.frames & 0x3F)));
        }
    } else if (DvdActive()) {
        Helmsman::tagDvdTime t{};
        Report(m_navigator->GetLength(&t));
        // These fields are packed as they come, without the BCD conversion of the graph branch.
        if (m_last_result == 0) m_length = engine::pack_time(t.Hours, t.Minutes, t.Seconds, t.Frames);
    }
    return m_length;
}

std::int32_t TNavigator::GetRate() {
    if (DvdActive()) Report(m_navigator->GetRate(&m_rate));
    // Runs even when the rate came from the cache, so the motion state is brought in line with
    // m_rate on each query.
    RefreshMotion(m_rate);
    return m_rate;
}

std::uint32_t TNavigator::GetDisabledUOPs() {
    if (GraphActive()) {
        m_graph->GetDisabledOperations(&m_disabled_uops);
    } else if (DvdActive()) {
        Report(m_navigator->GetDisabledUOPs(&m_disabled_uops));
    }
    return m_disabled_uops;
}

std::uint32_t TNavigator::GetCapabilities() {
    if (m_graph_mode) return 2;
    std::int32_t caps = 0;
    if (DvdActive()) Report(m_navigator->GetConfig(kConfigCapabilities, &caps));
    // The two lowest bits are set whatever the navigator says: 4 becomes 7, and with no navigator
    // the result is 3.
    return static_cast<std::uint32_t>(caps) | 3u;
}

bool TNavigator::GetIsPal() {
    if (m_graph_mode) return false;
    return GetConfigValue(kConfigTvSystem, 0) != 0;
}

bool TNavigator::GetIsTvSystemAvailable() {
    if (m_graph_mode) {
        std::int32_t d = 0;
        // The graph is not asked about the TV system; a successful domain query serves as the sign
        // that it can answer.
        return GraphActive() && m_graph->GetCurrentDomain(&d) != 0;
    }
    // Without this return the test below would read the code of some earlier call, since
    // GetConfigValue reports nothing when no navigator is active.
    if (!DvdActive()) return false;
    // The value is discarded; only the result code matters.
    GetConfigValue(kConfigTvSystem, 0);
    return m_last_result == 0;
}

bool TNavigator::GetAudioMute() { return !m_graph_mode && GetConfigValue(kConfigAudioMute, 0) != 0; }
bool TNavigator::GetScreenMode() { return !m_graph_mode && GetConfigValue(kConfigScreenMode, 0) != 0; }

std::string TNavigator::GetAudioStreamString(std::uint32_t stream) {
    if (GraphActive()) {
        m_graph->GetAudioLanguage(stream, m_graph_audio_name, m_graph_audio_code);
        return m_graph_audio_name;
    }
    // The limit is the cached count, so GetNumberOfAudioStreams must have run for the current
    // title first. With a count of 2, streams 0 and 1 pass and others give "0".
    if (!DvdActive() || stream >= m_audio_count) return "0";
    const char* text = "";
    Report(m_navigator->GetAudioStreamString(stream, &text));
    // The text is copied into the returned string. A null pointer must be caught because
    // std::string cannot be built from one.
    return text ? text : "";
}

std::string TNavigator::GetSubpictureStreamString(std::uint32_t stream) {
    if (GraphActive()) {
        m_graph->GetSubpictureLanguage(stream, m_graph_subpicture_name, m_graph_subpicture_code);
        return m_graph_subpicture_name;
    }
    // Bounded by the cached count as for audio, so GetNumberOfSubpictureStreams has to be called
    // beforehand.
    if (!DvdActive() || stream >= m_subpicture_count) return "0";
    const char* text = "";
    Report(m_navigator->GetSubpictureStreamString(stream, &text));
    return text ? text : "";
}

std::string TNavigator::GetMenuLanguageString(std::uint32_t index) {
    // Unlike the two stream queries, this one refreshes its count on each call, so no earlier
    // query is needed.
    if (!DvdActive() || index >= GetNumberOfMenuLanguages()) return "0";
    const char* text = "";
    Report(m_navigator->GetMenuLanguageString(index, &text));
    return text ? text : "";
}

std::uint32_t TNavigator::GetLastError() {
    // Stored directly and not through Report, so that fetching an error does not report it a
    // second time.
    if (DvdActive()) m_last_result = m_navigator->GetLastError();
    return m_last_result;
}
