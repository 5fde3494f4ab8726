// TNavigator: the transport, navigation and selection commands.
#include <cstring>

#include "Helmsman.h"
#include "Navgator.h"

namespace {

// The values are given by position, so this relies on tagDvdTime declaring hours, minutes, seconds
// and frames in that order.
Helmsman::tagDvdTime to_dvd_time(engine::PackedTime t) {
    return {engine::time_hours(t), engine::time_minutes(t), engine::time_seconds(t), engine::time_frames(t)};
}

GraphTimeCode to_graph_time(engine::PackedTime t) {
    GraphTimeCode code;
    code.hours = engine::time_hours(t);
    code.minutes = engine::time_minutes(t);
    code.seconds = engine::time_seconds(t);
    code.frames = engine::time_frames(t);
    return code;
}

// User-operation bits that forbid scanning.
constexpr std::uint32_t kUopForwardScan = 0x100;
constexpr std::uint32_t kUopBackwardScan = 0x200;

}  // namespace

// Without an engine of the current mode nothing changes, not even the motion state. The graph gets
// its windows before it plays, so that its events can reach NavigatorWinProc.
void TNavigator::Play() {
    if (GraphActive()) {
        m_graph->SetWindows(OwnerWindow(), m_graph_video);
        m_graph->SetFileName("");
        m_graph->Play();
    } else if (DvdActive()) {
        // A title still unknown is looked up first, since both play calls need its number. With
        // title 3, chapter 5 calls PartOfTitlePlay(3, 5), while chapter 0 or 1 calls TitlePlay(3).
        if (m_title == 0) RefreshContexts();
        // An unknown chapter (0) plays the title from its start.
        Report(m_chapter <= 1 ? m_navigator->TitlePlay(m_title) : m_navigator->PartOfTitlePlay(m_title, m_chapter));
    } else {
        return;
    }
    m_motion = kPlaying;
    m_rate = 1000;
}

// Works in media-graph mode only and returns 0 when no graph is bound. The graph's result goes
// straight to the caller and does not pass through Report, so it raises no OnNavError.
std::int32_t TNavigator::PlayFileDs(const char* file_name) {
    if (!GraphActive()) return 0;
    m_graph->SetWindows(OwnerWindow(), m_graph_video);
    m_graph->SetFileName(file_name);
    const std::int32_t result = m_graph->Play();
    m_motion = kPlaying;
    m_rate = 1000;
    return result;
}

// The DVD call does not go through Report, so stopping leaves the last result unchanged and raises
// no OnNavError.
void TNavigator::Stop() {
    if (GraphActive()) {
        m_graph->Stop();
    } else if (DvdActive()) {
        m_navigator->Stop();
    } else {
        return;
    }
    m_motion = kStopped;
}

// Keeps m_paused, which RefreshPartOfTitleContext reads to end a pause after a jump; it is
// recorded even when no engine is bound.
void TNavigator::SetPause(bool on) {
    if (GraphActive()) {
        if (on) {
            m_graph->Pause();
            m_motion = kPaused;
        } else {
            m_graph->Play();
            m_motion = kPlaying;
        }
    } else if (DvdActive()) {
        if (on) {
            Report(m_navigator->PauseOn());
            // A second pause in a row must not replace the saved state with kPaused.
            if (m_motion != kPaused) m_motion_before_pause = m_motion;
            m_motion = kPaused;
        } else {
            Report(m_navigator->PauseOff());
            // The motion has to leave kPaused before the rate is read again, because RefreshMotion
            // ignores the rate while paused.
            m_motion = kPlaying;
            GetRate();
        }
    }
    m_paused = on;
}

// A rate the disc forbids at the moment returns before the pause, rate or motion is touched. The
// forward bit counts only above 2000, so slow motion at 500 or play at 1500 passes, while 4000 is
// refused. Backward rates lie above 50000: 52000 becomes (52000 - 50000) / 1000 = 2.0 for the
// graph.
void TNavigator::SetRate(std::int32_t rate) {
    if (GraphActive()) {
        const std::uint32_t mask = GetDisabledUOPs();
        const bool backward = rate > 50000;
        if ((backward && (mask & kUopBackwardScan)) || (!backward && rate > 2000 && (mask & kUopForwardScan))) return;
        SetPause(false);
        m_rate = rate;
        RefreshMotion(rate);
        // A backward rate is 50000 plus the speed in thousandths.
        if (backward) {
            m_graph->BackwardScan((rate - 50000) / 1000.0);
        } else if (rate == 1000) {
            m_graph->Play();
        } else {
            m_graph->ForwardScan(rate / 1000.0);
        }
        return;
    }
    if (!DvdActive()) return;
    const std::uint32_t mask = GetDisabledUOPs();
    const bool backward = rate > 50000;
    if ((backward && (mask & kUopBackwardScan)) || (!backward && rate > 2000 && (mask & kUopForwardScan))) return;
    // Rate 0 leaves a pause in place. For other rates the pause ends first: SetPause sets
    // kPlaying, without which RefreshMotion would keep kPaused, and it queries the engine's rate,
    // so m_rate is assigned only afterwards.
    if (rate != 0) SetPause(false);
    m_rate = rate;
    RefreshMotion(rate);
    Report(m_navigator->SetRate(rate));
}

// A title above the cached count is not sent to the engine, but the title context is refreshed all
// the same. That refresh also ends a pause.
void TNavigator::SetTitle(std::uint32_t title) {
    if (GraphActive()) {
        if (title <= m_title_count) m_graph->TitlePlay(static_cast<std::int32_t>(title));
    } else if (DvdActive()) {
        if (title <= m_title_count) Report(m_navigator->TitlePlay(title));
    } else {
        return;
    }
    RefreshTitleContext();
}

void TNavigator::SetPartOfTitle(std::uint32_t chapter) {
    if (GraphActive()) {
        if (chapter <= m_chapter_count) {
            m_graph->ChapterPlay(static_cast<std::int32_t>(m_title), static_cast<std::int32_t>(chapter));
        }
    } else if (DvdActive()) {
        // Besides finding the title, this renews m_chapter_count, which the next line checks the
        // chapter against.
        if (m_title == 0) RefreshTitleContext();
        if (chapter <= m_chapter_count) Report(m_navigator->PartOfTitlePlay(m_title, chapter));
    } else {
        return;
    }
    RefreshTitleContext();
}

// The time is not checked here; in DVD mode the engine's refusal of a bad one comes back through
// Report.
void TNavigator::SetPosition(engine::PackedTime time) {
    if (GraphActive()) {
        m_graph->TimeSearch(to_graph_time(time));
    } else if (DvdActive()) {
        const Helmsman::tagDvdTime t = to_dvd_time(time);
        Report(m_navigator->TimeSearch(&t));
    }
}

void TNavigator::TimePlay(std::uint32_t title, engine::PackedTime time) {
    // Compares with the cached count, so the titles must have been counted before. Unlike
    // SetTitle, this does not refresh the context afterwards.
    if (title > m_title_count) return;
    if (GraphActive()) {
        m_graph->TimePlay(static_cast<std::int32_t>(title), to_graph_time(time));
    } else if (DvdActive()) {
        const Helmsman::tagDvdTime t = to_dvd_time(time);
        Report(m_navigator->TimePlay(title, &t));
    }
}

// Like PreviousPg, the DVD call bypasses Report, so a step that is not possible raises no
// OnNavError.
void TNavigator::NextPg() {
    if (GraphActive()) {
        m_graph->NextChapter();
    } else if (DvdActive()) {
        m_navigator->NextPGSearch();
    }
}

void TNavigator::PreviousPg() {
    if (GraphActive()) {
        m_graph->PreviousChapter();
    } else if (DvdActive()) {
        m_navigator->PrevPGSearch();
    }
}

void TNavigator::MenuCall(std::uint32_t menu) {
    // Menu numbers outside 2 to 7 are dropped for both engines, with no error reported.
    if (menu < 2 || menu > 7) return;
    if (GraphActive()) {
        m_graph->MenuCall(static_cast<std::int32_t>(menu));
    } else if (DvdActive()) {
        Report(m_navigator->MenuCall(menu));
    }
}

// Returns from a menu to the playback it interrupted; a pause is ended with SetPause(false)
// instead.
void TNavigator::Resume() {
    if (GraphActive()) {
        m_graph->ResumeFromMenu();
    } else if (DvdActive()) {
        Report(m_navigator->Resume());
    }
}

void TNavigator::GoUp() {
    if (GraphActive()) {
        m_graph->GoUp();
    } else if (DvdActive()) {
        Report(m_navigator->GoUp());
    }
}

// The number is used by kButtonSelectAndActivate alone, a kind that graph mode ignores. The graph
// receives the four direction values 0 to 3 unchanged, so renumbering ButtonKind would change what
// it is told.
void TNavigator::SelectButton(int kind, std::uint32_t number) {
    if (GraphActive()) {
        if (kind >= kButtonUp && kind <= kButtonRight) {
            m_graph->SelectButton(kind);
        } else if (kind == kButtonActivate) {
            m_graph->ActivateButton();
        }
        return;
    }
    if (!DvdActive()) return;
    switch (kind) {
    case kButtonUp: Report(m_navigator->UpperButtonSelect()); break;
    case kButtonDown: Report(m_navigator->LowerButtonSelect()); break;
    case kButtonLeft: Report(m_navigator->LeftButtonSelect()); break;
    case kButtonRight: Report(m_navigator->RightButtonSelect()); break;
    case kButtonActivate: Report(m_navigator->ButtonActivate()); break;
    case kButtonSelectAndActivate: Report(m_navigator->ButtonSelectAndActivate(number)); break;
    default: break;
    }
}

void TNavigator::SetSelectPoint(QPoint point) {
    if (GraphActive()) {
        if (m_graph->IsInMenu()) m_graph->MouseSelect(GraphPoint{point.x(), point.y()});
    } else if (DvdActive()) {
        // A result of 0 means the point selected a button. Other results are not reported, as a
        // pointer moving outside the buttons would otherwise raise OnNavError again and again.
        m_over_button = m_navigator->SelectAtPoint(point.x(), point.y()) == 0;
    }
}

void TNavigator::SetActivatePoint(QPoint point) {
    if (GraphActive()) {
        m_graph->MouseActivate(GraphPoint{point.x(), point.y()});
    } else if (DvdActive()) {
        Report(m_navigator->ActivateAtPoint(point.x(), point.y()));
    }
}

// Streams are numbered from 0: a choice must be below the count.
void TNavigator::SetAudioStream(std::uint32_t stream) {
    if (stream >= m_audio_count) return;
    if (GraphActive()) {
        m_graph->SetAudioStream(stream);
    } else if (DvdActive()) {
        Report(m_navigator->AudioStreamChange(stream));
    }
    // Reads the stream back so that the cache holds the engine's choice, which may differ from the
    // one requested.
    GetAudioStream();
}

// Passes the current shown flag along with the stream, so that choosing another stream neither
// shows nor hides the subpicture.
void TNavigator::SetSubpictureStream(std::uint32_t stream) {
    if (stream >= m_subpicture_count) return;
    if (GraphActive()) {
        m_graph->SetSubpictureStream(stream, m_subpicture_shown ? 1 : 0);
    } else if (DvdActive()) {
        Report(m_navigator->SubpictureStreamChange(m_subpicture_shown ? 1 : 0, stream));
    }
    GetSubpictureStream();
}

// The flag is stored before anything else and survives without an engine, though a DVD-mode
// StartUp replaces it with the navigator's own. The cached stream number is sent again because the
// engines take stream and visibility in one call.
void TNavigator::SetSubpictureEnabled(bool shown) {
    m_subpicture_shown = shown;
    GetNumberOfSubpictureStreams();
    if (GraphActive()) {
        m_graph->SetSubpictureStream(m_subpicture_stream, shown ? 1 : 0);
    } else if (DvdActive()) {
        Report(m_navigator->SubpictureStreamChange(shown ? 1 : 0, m_subpicture_stream));
    } else {
        return;
    }
    GetSubpictureStream();
}

void TNavigator::SetAngle(std::uint32_t angle) {
    // The count itself is accepted here, unlike for streams: with 3 angles, 3 passes and 4 is
    // refused.
    if (angle > m_angle_count) return;
    if (GraphActive()) {
        m_graph->SetAngle(angle);
    } else if (DvdActive()) {
        Report(m_navigator->AngleChange(angle));
    }
    GetAngle();
}

// The languages must have been counted since StartUp, which resets the count to 0. If the engine
// gives no code for the index, code stays 0 and the previous choice is kept.
void TNavigator::SetMenuLanguage(std::uint32_t index) {
    if (!DvdActive() || index >= m_menu_language_count) return;
    std::uint16_t code = 0;
    Report(m_navigator->GetMenuLanguage(index, &code));
    if (code == 0) return;
    Report(m_navigator->MenuLanguageSelect(code));
    m_menu_language = index;
}

// Levels above 8 are refused before they are stored. An accepted level is kept even without an
// engine, and InitParam gives it to the next navigator. For the graph, level 1 becomes index 0,
// level 6 index 1 and level 7 index 2.
void TNavigator::SetParentalLevel(std::uint32_t level) {
    if (level > 8) return;
    m_parental_level = level;
    if (GraphActive()) {
        // The graph knows four levels by index: up to 1, up to 6, up to 8.
        m_graph->SetParentalLevelIndex(level <= 1 ? 0 : level <= 6 ? 1 : 2);
    } else if (DvdActive()) {
        Report(m_navigator->SetParentalLevel(level));
    }
}

// Ignored entirely in graph mode. In DVD mode without a navigator the ratio is only stored, and
// InitParam applies it at the next start.
void TNavigator::SetAspectRatio(std::uint32_t ratio) {
    if (m_graph_mode) return;
    m_aspect_ratio = ratio;
    if (DvdActive()) Report(m_navigator->SetAspectRatio(ratio, 1));
}

void TNavigator::SetKaraokeMode(std::int32_t mode) {
    if (DvdActive()) m_navigator->KaraokeAudioMixChange(static_cast<std::uint32_t>(mode));
    m_karaoke_mode = mode;
}

// Stores the result directly, not through Report, so the caller must check the returned code
// because OnNavError is not raised. 0 is also the answer when no DVD navigator is bound.
std::uint32_t TNavigator::InitCCI() {
    if (!DvdActive()) return 0;
    m_last_result = m_navigator->InitCCI();
    return m_last_result;
}

std::uint32_t TNavigator::CloseCCI() {
    if (!DvdActive()) return 0;
    m_last_result = m_navigator->CloseCCI();
    return m_last_result;
}

// The return value is 0 in every case; a failure shows in LastResult and OnNavError. Without a DVD
// navigator text and time are left untouched. Otherwise a non-null time is written even after a
// failure, and local starts at zero so that it never carries stray values.
std::uint32_t TNavigator::GetCCIData(char* text, engine::PackedTime* time) {
    if (!DvdActive()) return 0;
    Helmsman::tagDvdTime local{};
    Report(m_navigator->GetCCIData(text, &local));
    if (time) *time = engine::pack_time(local.Hours, local.Minutes, local.Seconds, local.Frames);
    return 0;
}
