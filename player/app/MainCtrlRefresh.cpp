// The one-second tick: the component of the current medium is pumped and
// its state drawn on the panel's displays; the allowed user operations of a
// DVD switch buttons and actions. Also the panel's mode per medium, the
// position slider's seek and the routine that stops and releases a medium.
#include <QApplication>
#include <QFileInfo>

#include "Bmbutton.h"
#include "Bmframe.h"
#include "MainCtrl.h"
#include "ResourceText.h"
#include "Slider.h"

namespace app {
namespace {

// Digit displays show the figures 0 to 9 by the frames of the same numbers; the frame after them
// is used for an unlit digit.
constexpr int kBlankDigit = 10;
// BtnCci has a disabled frame of its own, so it must not be given kButtonDisabled.
constexpr int kButtonNormal = 0, kButtonDisabled = 2, kCciDisabled = 4;

// ShowPressed treats these as one group: pressing one releases the others.
constexpr const char* kTransportButtons[] = {"BtnPlay", "BtnPause", "BtnStop", "BtnForwardScan", "BtnBackwardScan",
                                             "BtnSlowForward"};

// The pressed button of a navigator motion, or null.
const char* DvdMotionButton(int motion) {
    // A motion without a button gives null, and ShowPressed then releases the whole group.
    switch (motion) {
    case kMotionPlaying: return "BtnPlay";
    case kMotionPaused: return "BtnPause";
    case kMotionStopped: return "BtnStop";
    case kMotionForwardScan: return "BtnForwardScan";
    case kMotionBackwardScan: return "BtnBackwardScan";
    case kMotionStill: return "BtnSlowForward";
    default: return nullptr;
    }
}

}  // namespace

// Turns the k-th letter of a stream's name into a frame of a letter display: A is 1, Z is 26, and
// 0 is blank. k counts from 1 and must not be lower. For "English", k = 1 gives E, frame 5, and k
// = 2 gives N, frame 14.
int TMainCtrlForm::LetterFrame(const std::string& name, int k) {
    if (static_cast<int>(name.size()) < k + 1) return 0;
    // toupper is undefined for negative values, which a plain char can hold for letters outside
    // ASCII, so the character passes through unsigned char.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[static_cast<std::size_t>(k - 1)])));
    return c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 0;
}

// Start requests go first and take the whole tick. Otherwise the current component is pumped where
// it has a Run, and then its state is drawn, so the displays show the state after the pumping.
// Steps and numbers that the keys have collected are carried out last.
void TMainCtrlForm::Timer1Timer() {
    if (DetectRequest || MediumArrived) {
        // Medium detection reads the two flags; they are spent after it.
        StartPlayback();
        DetectRequest = false;
        MediumArrived = false;
        return;
    }
    if (!MediumStarted) return;
    switch (MediaType) {
    case kMediaDvd: {
        if (!m_navigator) return;
        m_navigator->Run();
        // While the drive is not ready, nothing is drawn and the countdown falls by one a tick.
        // From 3, the message appears at the third tick; at 0 the ticks pass in silence, so it is
        // shown once. As soon as the drive is ready the countdown is dropped.
        if (m_navigator->GetCapabilities() & kCapsDriveNotReady) {
            if (DriveNotReadyCountdown == 0) return;
            if (--DriveNotReadyCountdown == 0)
                ShowMessage(res::LoadLangText(m_language.get(), res::text::MessageDriveNotReady), ProductName);
            return;
        }
        DriveNotReadyCountdown = 0;
        RefreshDvdDisplay();
        RefreshDvdOperations();
        // Asked again at each tick until the answer is known, since the navigator may not have it
        // right after the start.
        if (!TvSystemKnown) DetectTvSystem();
        // Chapter steps collected since the last tick are made in one jump: at chapter 5 of 10, a
        // step of 2 goes to 7, and a step of 9 stops at 10. Clearing ChapterStep keeps the jump
        // from repeating.
        if (ChapterStep != 0) {
            const int chapter = std::clamp(m_navigator->GetPartOfTitle() + ChapterStep, 0,
                                           m_navigator->GetNumberOfPartOfTitles());
            m_navigator->SetPartOfTitle(chapter);
            ChapterStep = 0;
        }
        break;
    }
    case kMediaVcd20:
    case kMediaVcd11:
        if (!m_vcd_navigator) return;
        m_vcd_navigator->Run();
        RefreshVcdDisplay();
        RefreshVcdCaptions();
        if (!TvSystemKnown) DetectTvSystem();
        // The number waits for a second tick so that another key can still join it. The first tick
        // finds the counter at 0 and merely raises it; the next finds 1 and sends the entry.
        // Thanks to the order of the tests the counter stands still while nothing is entered.
        if (NumberEntry != 0 && m_number_entry_ticks++ > 0) {
            m_vcd_navigator->MenuCall(4, NumberEntry);
            NumberEntry = 0;
            m_number_entry_ticks = 0;
        }
        break;
    case kMediaAudioCd:
        RefreshCdDisplay();
        // The same wait as for a Video CD, but the number selects the track directly.
        if (NumberEntry != 0 && m_number_entry_ticks++ > 0) {
            if (m_cd_audio) m_cd_audio->SetTrack(NumberEntry);
            NumberEntry = 0;
            m_number_entry_ticks = 0;
        }
        break;
    case kMediaFile:
        RefreshFileDisplay();
        if (!TvSystemKnown) DetectTvSystem();
        break;
    case kMediaGraph:
        RefreshGraphDisplay();
        break;
    default: break;
    }
}

// Draws just the parts that differ from the cache: going from 1:05:59 to 1:06:00 sets minutes and
// seconds and leaves the hour alone. There is one hour digit, so 12 hours show as 2. The commas
// make each line a single statement under its if.
void TMainCtrlForm::ShowTime(std::uint32_t time, std::array<int, 3>& cache) {
    const int h = PackedHours(time), m = PackedMinutes(time), s = PackedSeconds(time);
    if (h != cache[0]) SetFrame("LedHour01", h % 10), cache[0] = h;
    if (m != cache[1]) SetFrame("LedMinute10", m / 10), SetFrame("LedMinute01", m % 10), cache[1] = m;
    if (s != cache[2]) SetFrame("LedSecond10", s / 10), SetFrame("LedSecond01", s % 10), cache[2] = s;
}

// Frame 1 is the pressed look and frame 0 the normal one. A disabled button keeps its frame;
// drawing it normal here would undo what RefreshDvdOperations has set.
void TMainCtrlForm::ShowPressed(const char* button) {
    for (const char* name : kTransportButtons) {
        TBmButton* b = Button(name);
        if (!b || b->CurrentFrame() == kButtonDisabled) continue;
        // Null becomes an empty text, which equals no name in the list, so no button is pressed.
        const int frame = name == std::string_view(button ? button : "") ? 1 : 0;
        if (b->CurrentFrame() != frame) b->SetCurrentFrame(frame);
    }
}

// Called by the tick after Run, with a navigator present. Values are read once at the top, so the
// parts drawn below agree with each other.
void TMainCtrlForm::RefreshDvdDisplay() {
    NavigatorComponent& nav = *m_navigator;
    const int title = nav.GetTitle(), chapter = nav.GetPartOfTitle();
    const std::uint32_t position = nav.GetPosition(), length = nav.GetLength();
    if (title != m_last_title) {
        m_last_title = title;
        // Two digits are shown: title 12 gives 1 and 2, while chapter 123 would show as 23.
        SetFrame("LedTitle10", title / 10 % 10);
        SetFrame("LedTitle01", title % 10);
        SetButtonLook("BtnCci", kCciDisabled, false);
        // BtnCci starts disabled with each new title. It comes on if bit 0 of the disabled
        // operations is clear and a subpicture stream has "english" in its name, in capitals or
        // not.
        if (!(nav.GetDisabledUOPs() & 1u)) {
            for (int i = 0; i < nav.GetNumberOfSubpictureStreams(); ++i) {
                if (QString::fromStdString(nav.GetSubpictureStreamString(i)).toLower().contains("english")) {
                    SetButtonLook("BtnCci", kButtonNormal, true);
                    break;
                }
            }
        }
    }
    if (chapter != m_last_chapter) {
        m_last_chapter = chapter;
        SetFrame("LedPart10", chapter / 10 % 10);
        SetFrame("LedPart01", chapter % 10);
    }
    // During a drag the digits belong to SliderMouseMove, which shows the time under the knob.
    if (!SliderDragging) ShowTime(position, m_time_cache);
    const std::uint32_t seconds = PackedToSeconds(position), total = PackedToSeconds(length);
    // Puts the knob at the played share of 1000: second 1800 of 7200 gives 250. A length of 0 is
    // left out because it would divide by zero, and a position past the end stays at 1000.
    if (total != 0 && Slider()) Slider()->SetKnobPos(static_cast<int>(std::min<std::uint64_t>(seconds * 1000ull / total, 1000)));
    SetFrame("LedRepeat", RepeatMode);
    const int motion = nav.GetMotion();
    ShowPressed(DvdMotionButton(motion));
    if (motion == kMotionPlaying) RefreshCaptionBrowser();
    ApplyRepeat(nav.GetDomain(), title, seconds, total, chapter);
}

// A set bit in the mask means that the disc forbids the operation. The enabled states of actions
// and buttons serve as memory of the last tick, so looks are changed when an answer changes and
// not at each tick.
void TMainCtrlForm::RefreshDvdOperations() {
    NavigatorComponent& nav = *m_navigator;
    const std::uint32_t uops = nav.GetDisabledUOPs();
    // With a mask of 0x100, allowed(8) is false and allowed(9) is true.
    auto allowed = [uops](int bit) { return (uops & (1u << bit)) == 0; };
    // An action and the look of its button; the action carries the enabled state.
    auto pair = [this](const char* button, const char* action, bool on, bool button_enabled_too) {
        QAction* a = m_main_form->Action(action);
        // The action remembers the last answer, so the button's look must agree with it
        // beforehand; ApplyDvdPanel sees to that. If there is no such action, the look is set at
        // each call.
        if (a && a->isEnabled() == on) return;
        if (a) a->setEnabled(on);
        // Without button_enabled_too no enabled state is handed over and just the look changes.
        if (button) SetButtonLook(button, on ? kButtonNormal : kButtonDisabled,
                                  button_enabled_too ? std::optional<bool>(on) : std::nullopt);
    };
    // Here the button itself remembers the last answer. The menu entry is set before the early
    // return, so it also follows the disc in a skin without that button.
    auto button_only = [this](const char* button, bool on, QAction* menu) {
        TBmButton* b = Button(button);
        if (menu) menu->setEnabled(on);
        if (!b || b->isEnabled() == on) return;
        SetButtonLook(button, on ? kButtonNormal : kButtonDisabled, on);
    };
    if (Slider()) Slider()->setCursor(allowed(0) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_overlay->MenuChapterPopup->setEnabled(allowed(1));
    m_overlay->MenuTitlePopup->setEnabled(allowed(2));
    pair("BtnReturn", "ActionGoUp", allowed(4), false);
    pair("BtnPrevious", "ActionPrevious", allowed(6), false);
    pair("BtnNext", "ActionNext", allowed(7), false);
    {
        const bool on = allowed(8);
        // Forward scan and step share one operation bit but have two actions and two buttons,
        // which pair cannot handle. ActionForwardScan remembers for all four and must exist, as it
        // is used without a test.
        QAction* a = m_main_form->Action("ActionForwardScan");
        if (a->isEnabled() != on) {
            a->setEnabled(on);
            SetActionEnabled("ActionStep", on);
            SetButtonLook("BtnForwardScan", on ? kButtonNormal : kButtonDisabled, on);
            SetButtonLook("BtnSlowForward", on ? kButtonNormal : kButtonDisabled);
        }
    }
    pair("BtnBackwardScan", "ActionBackwardScan", allowed(9), true);
    pair("BtnTitle", "ActionTitleMenu", allowed(10), false);
    SetActionEnabled("ActionRootMenu", allowed(11));
    SetActionEnabled("ActionSubpictureMenu", allowed(12));
    SetActionEnabled("ActionAudioMenu", allowed(13));
    SetActionEnabled("ActionAngleMenu", allowed(14));
    SetActionEnabled("ActionChapterMenu", allowed(15));
    pair("BtnResume", "ActionResume", allowed(16), false);
    pair("BtnPause", "ActionPause", allowed(19), false);
    // A choice needs something to choose from: two audio streams or two angles. One subpicture
    // stream is enough, since subpictures can also be off.
    button_only("BtnLanguage", allowed(20) && nav.GetNumberOfAudioStreams() >= 2,
                m_overlay->MenuAudioPopup->menuAction());
    button_only("BtnSubpicture", allowed(21) && nav.GetNumberOfSubpictureStreams() >= 1,
                m_overlay->MenuSubtitlePopup->menuAction());
    button_only("BtnAngle", allowed(22) && nav.GetNumberOfAngles() >= 2, m_overlay->MenuAnglePopup->menuAction());
    m_overlay->MenuKaraoke->setEnabled(allowed(23));
    RefreshStreamDisplays();
}

// A stream without a name is not announced, which avoids a bare "word: " over the picture.
void TMainCtrlForm::ShowStreamInfo(const QString& word, const QString& name) {
    if (name.isEmpty()) return;
    m_overlay->ShowInfo(word + ": " + name);
}

// Shows audio, subpicture and angle on the panel, and announces a change on the video window. Each
// value is compared with the one last shown, so an announcement comes once and not at each tick.
void TMainCtrlForm::RefreshStreamDisplays() {
    NavigatorComponent& nav = *m_navigator;
    const int title = nav.GetTitle();
    // The title has a memory of its own here. RefreshDvdDisplay runs earlier in the same tick and
    // has already updated m_last_title, so comparing with that would miss the change.
    const bool title_changed = title != m_last_stream_title;
    m_last_stream_title = title;

    const int audio_count = nav.GetNumberOfAudioStreams();
    if (audio_count < 2) {
        for (const char* name : {"LedLanguage", "LedLanguage1", "LedLanguage2", "LedLanguageNumber"}) SetFrame(name, 0);
        // Forgets that the letters were drawn, so they return with the next title of several
        // streams even if the stream's number is the same.
        m_audio_letters_shown = false;
    } else {
        const int audio = nav.GetAudioStream();
        SetFrame("LedLanguage", 1);
        SetFrame("LedLanguageNumber", audio_count);
        if (audio != m_last_audio || title_changed || !m_audio_letters_shown) {
            m_last_audio = audio;
            m_audio_letters_shown = true;
            const std::string name = nav.GetAudioStreamString(audio);
            ShowStreamInfo(m_stream_words[0], QString::fromStdString(name));
            SetFrame("LedLanguage1", LetterFrame(name, 1));
            SetFrame("LedLanguage2", LetterFrame(name, 2));
        }
    }

    const int sub_count = nav.GetNumberOfSubpictureStreams();
    const bool enabled = nav.GetSubpictureEnabled();
    // -1 means that the state is not known yet, so a disc that begins without subpictures is not
    // announced as switched off. The message comes on the step from on to off.
    if (m_last_subpicture_enabled != -1 && (m_last_subpicture_enabled != 0) != enabled && !enabled) {
        m_overlay->ShowInfo(m_stream_words[1] + " " + m_word_off);
        // Forgetting the stream makes switching on again announce it, even if it is the same one.
        m_last_subpicture = -1;
        SetFrame("LedSubpicture1", 0);
        SetFrame("LedSubpicture2", 0);
    }
    m_last_subpicture_enabled = enabled ? 1 : 0;
    if (sub_count <= 0) {
        for (const char* name : {"LedSubpicture", "LedSubpicture1", "LedSubpicture2", "LedSubpictureNumber"})
            SetFrame(name, 0);
    } else if (enabled) {
        const int sub = nav.GetSubpictureStream();
        SetFrame("LedSubpicture", 1);
        SetFrame("LedSubpictureNumber", sub_count);
        if (sub != m_last_subpicture || title_changed) {
            m_last_subpicture = sub;
            const std::string name = nav.GetSubpictureStreamString(sub);
            ShowStreamInfo(m_stream_words[1], QString::fromStdString(name));
            SetFrame("LedSubpicture1", LetterFrame(name, 1));
            SetFrame("LedSubpicture2", LetterFrame(name, 2));
        }
    } else {
        // Switched off, the streams are still counted on the display, but no language letters are
        // shown.
        SetFrame("LedSubpicture", 1);
        SetFrame("LedSubpictureNumber", sub_count);
        SetFrame("LedSubpicture1", 0);
        SetFrame("LedSubpicture2", 0);
    }

    const int angles = nav.GetNumberOfAngles();
    if (angles < 2) {
        SetFrame("LedAngle", 0);
        SetFrame("LedAngleNumber", 0);
    } else {
        const int angle = nav.GetAngle();
        SetFrame("LedAngle", 1);
        SetFrame("LedAngleNumber", angles);
        // m_last_angle starts at -1, so the first tick of a disc with several angles announces the
        // current one.
        if (angle != m_last_angle) {
            m_last_angle = angle;
            m_overlay->ShowInfo(m_stream_words[2] + ": " + QString::number(angle));
        }
    }
}

void TMainCtrlForm::RefreshVcdDisplay() {
    VcdNavigatorComponent& vcd = *m_vcd_navigator;
    const int track = vcd.GetCurrentTrack();
    const std::uint32_t position = vcd.GetPosition(), length = vcd.GetLength();
    if (track != m_last_track) {
        m_last_track = track;
        SetFrame("LedPart10", track / 10 % 10);
        SetFrame("LedPart01", track % 10);
    }
    // The second last drawn is kept so that the knob moves along with the digits, and not on ticks
    // where the shown second stays the same.
    const int seconds_before = m_vcd_time_cache[2];
    ShowTime(position, m_vcd_time_cache);
    const std::uint32_t total = PackedToSeconds(length);
    if (m_vcd_time_cache[2] != seconds_before && total != 0 && Slider())
        Slider()->SetKnobPos(static_cast<int>(std::min<std::uint64_t>(PackedToSeconds(position) * 1000ull / total, 1000)));
    // A Video CD shows a still as pause, where a DVD shows it on BtnSlowForward. A motion not
    // listed leaves the buttons as they are.
    switch (vcd.GetMotion()) {
    case kMotionPlaying: ShowPressed("BtnPlay"); break;
    case kMotionStopped: ShowPressed("BtnStop"); break;
    case kMotionForwardScan: case kMotionSlowScan: ShowPressed("BtnForwardScan"); break;
    case kMotionBackwardScan: ShowPressed("BtnBackwardScan"); break;
    case kMotionPaused: case kMotionStill: ShowPressed("BtnPause"); break;
    default: break;
    }
}

// The caption code hears of an item type once, when it changes. ResetStreamDisplays sets the
// memory to -1 so that a new disc reports its first item.
void TMainCtrlForm::RefreshVcdCaptions() {
    const int item = m_vcd_navigator->GetItemType();
    if (item == m_last_item_type) return;
    m_last_item_type = item;
    // Captions of a Video CD come with the caption engine; without a
    // caption file for the disc the key stays off.
    CaptionsItemTypeChanged(item);
}

void TMainCtrlForm::RefreshFileDisplay() {
    if (!m_file_player) return;
    const std::uint32_t position = m_file_player->GetPosition(), length = m_file_player->GetLength();
    if (!SliderDragging) ShowTime(position, m_time_cache);
    const std::uint32_t total = PackedToSeconds(length);
    if (total != 0 && Slider())
        Slider()->SetKnobPos(static_cast<int>(std::min<std::uint64_t>(PackedToSeconds(position) * 1000ull / total, 1000)));
    // Normal fast forward and forward scan share one button. An unknown state keeps the last look,
    // whereas an unknown DVD motion releases the buttons.
    switch (m_file_player->GetState()) {
    case kFilePlaying: ShowPressed("BtnPlay"); break;
    case kFileStopped: ShowPressed("BtnStop"); break;
    case kFileSlowForward: ShowPressed("BtnSlowForward"); break;
    case kFilePaused: ShowPressed("BtnPause"); break;
    case kFileForwardScan: case kFileFastForward: ShowPressed("BtnForwardScan"); break;
    case kFileBackwardScan: ShowPressed("BtnBackwardScan"); break;
    default: break;
    }
}

void TMainCtrlForm::RefreshGraphDisplay() {
    if (!m_navigator) return;
    if (!SliderDragging) ShowTime(m_navigator->GetPosition(), m_time_cache);
    const int motion = m_navigator->GetMotion();
    // Motions numbered above kMotionBackwardScan leave the buttons untouched, instead of releasing
    // them.
    if (motion <= kMotionBackwardScan) ShowPressed(DvdMotionButton(motion));
}

// The component gives plain seconds within the track, not the packed time of the others, so the
// digits are worked out here. 3725 seconds show as 1:02:05: 3725 / 3600 is 1, 3725 / 60 % 60 is 2
// and 3725 % 60 is 5.
void TMainCtrlForm::RefreshCdDisplay() {
    if (!m_cd_audio) return;
    const int track = m_cd_audio->GetTrack();
    // A negative position is shown as 0; a negative remainder would give negative frames.
    const int s = std::max(0, m_cd_audio->GetPositionInTrack());
    const int length = m_cd_audio->GetTrackLength();
    SetFrame("LedPart10", track / 10 % 10);
    SetFrame("LedPart01", track % 10);
    SetFrame("LedHour01", s / 3600 % 10);
    SetFrame("LedMinute10", (s / 60 % 60) / 10);
    SetFrame("LedMinute01", s / 60 % 10);
    SetFrame("LedSecond10", (s % 60) / 10);
    SetFrame("LedSecond01", s % 10);
    if (length > 0 && Slider()) Slider()->SetKnobPos(std::min(1000, static_cast<int>(s * 1000LL / length)));
    switch (m_cd_audio->GetMotion()) {
    case kCdPlaying: ShowPressed("BtnPlay"); break;
    case kCdPaused: ShowPressed("BtnPause"); break;
    case kCdStopped: ShowPressed("BtnStop"); break;
    default: break;
    }
}

void TMainCtrlForm::DetectTvSystem() {
    switch (MediaType) {
    case kMediaDvd:
    case kMediaGraph:
        // Returning before TvSystemKnown is set leaves the question open, and the next tick asks
        // again.
        if (!m_navigator || !m_navigator->GetIsTvSystemAvailable()) return;
        IsPal = m_navigator->GetIsPal();
        SetVideoSizeCaptions();
        m_overlay->update();
        break;
    case kMediaVcd20:
    case kMediaVcd11:
    case kMediaFile:
        // For a file or a Video CD the first answer is taken as final, and a missing component
        // counts as not PAL.
        IsPal = MediaType == kMediaFile ? (m_file_player && m_file_player->GetIsPal())
                                        : (m_vcd_navigator && m_vcd_navigator->GetIsPal());
        // A PAL picture has 288 lines at its small size, so a lower window is raised to that
        // height. Its width stays.
        if (IsPal && m_overlay->height() < 288) m_overlay->resize(m_overlay->width(), 288);
        SetVideoSizeCaptions();
        break;
    default: return;
    }
    TvSystemKnown = true;
}

// Changes the texts alone: PAL has 576 and 288 lines where the other system has 480 and 240. The
// actions keep their names in both cases.
void TMainCtrlForm::SetVideoSizeCaptions() {
    m_overlay->Menu320x240->setText(IsPal ? "320 x 288" : "320 x 240");
    m_overlay->Menu640x480->setText(IsPal ? "640 x 576" : "640 x 480");
    m_overlay->Menu720x480->setText(IsPal ? "720 x 576" : "720 x 480");
}

// --- panel modes ---

void TMainCtrlForm::EnterMedium(int media_type) {
    // The number changes with each medium entered, even when the next is of the same kind, so it
    // tells two discs apart where MediaType would not.
    ++MediumSerial;
    MediaType = media_type;
    MediumStarted = true;
    TvSystemKnown = false;
    // The common reset goes before the mode's own routine, which may then set frames that are to
    // stay. Controls hidden for a file come back here too; the file mode hides them again.
    ResetStreamDisplays();
    ShowDiscOnlyControls();
    switch (media_type) {
    case kMediaDvd: ApplyDvdPanel(); break;
    case kMediaVcd20: ApplyVcd20Panel(); break;
    case kMediaVcd11: ApplyVcdPanel(); break;
    case kMediaAudioCd: ApplyCdPanel(); break;
    case kMediaFile: case kMediaGraph: ApplyFilePanel(false, false); break;
    default: break;
    }
    // A graph file has no disc type frame of its own and uses the one for files.
    SetFrame("LedDiscType", media_type == kMediaGraph ? kMediaFile : media_type);
    m_overlay->setWindowTitle(MediumTitle());
}

// Titles the video window by the medium, or by the file's name without its folder. Call it after
// MediaType is set; without a medium or a file name it gives the program's caption.
QString TMainCtrlForm::MediumTitle() const {
    using namespace res::text;
    switch (MediaType) {
    case kMediaDvd: return res::LoadLangText(m_language.get(), MediumDvd);
    case kMediaVcd20: case kMediaVcd11: return res::LoadLangText(m_language.get(), MediumVideoCd);
    case kMediaAudioCd: return res::LoadLangText(m_language.get(), MediumAudioCd);
    case kMediaFile: case kMediaGraph:
        if (!PlayFileName.isEmpty()) return QFileInfo(PlayFileName).fileName();
        break;
    default: break;
    }
    return kCaption;
}

// Clears the displays and, together with them, the memory of what was shown. The two belong
// together: with the memory left as it was, a new medium with the same stream or time would find
// nothing changed, and the displays would stay at 0.
void TMainCtrlForm::ResetStreamDisplays() {
    for (const char* name : {"LedHour01", "LedMinute10", "LedMinute01", "LedSecond10", "LedSecond01", "LedRepeat",
                             "LedLanguage", "LedLanguage1", "LedLanguage2", "LedLanguageNumber", "LedSubpicture",
                             "LedSubpicture1", "LedSubpicture2", "LedSubpictureNumber", "LedAngle", "LedAngleNumber"})
        SetFrame(name, 0);
    m_time_cache = {-1, -1, -1};
    m_vcd_time_cache = {-1, -1, -1};
    m_last_audio = m_last_subpicture = m_last_angle = -1;
    m_last_subpicture_enabled = -1;
    m_audio_letters_shown = false;
    m_last_track = -1;
    m_last_item_type = -1;
}

// Unlike ShowPressed, this also sets disabled buttons to the normal frame. It reads MediaType, so
// StopAndRelease calls it before setting that to none.
void TMainCtrlForm::ClearPressedLook() {
    for (const char* name : {"BtnPlay", "BtnPause", "BtnStop", "BtnForwardScan", "BtnBackwardScan"}) {
        if (auto* b = Button(name)) b->SetCurrentFrame(0);
    }
    if (MediaType == kMediaDvd || MediaType == kMediaFile || MediaType == kMediaGraph)
        if (auto* b = Button("BtnSlowForward")) b->SetCurrentFrame(0);
}

namespace {
constexpr const char* kMenuKeys[] = {"BtnUp", "BtnDown", "BtnLeft", "BtnRight", "BtnSelect"};
constexpr const char* kDiscMenuKeys[] = {"BtnTitle", "BtnMenu", "BtnResume", "BtnReturn", "BtnLanguage",
                                         "BtnSubpicture", "BtnAngle"};
}  // namespace

// The skin is chosen first, so that the looks set afterwards land on the controls of the skin now
// in use. The second argument tells the DVD mode from the disc modes below.
void TMainCtrlForm::ApplyDvdPanel() {
    SelectSkin(Settings.SkinDllIndex, true);
    SetFrame("LedTitle", 1);
    SetFrame("LedPart", 1);
    for (const char* name : {"LedTitle10", "LedTitle01", "LedPart10", "LedPart01"}) SetFrame(name, 0);
    if (Slider()) Slider()->setEnabled(true);
    SetButtonLook("BtnSlowForward", kButtonNormal, true);
    for (const char* name : {"BtnPrevious", "BtnNext"}) if (auto* b = Button(name)) b->setEnabled(true);
    for (const char* name : kMenuKeys) if (auto* b = Button(name)) b->setEnabled(true);
    SetButtonLook("BtnPause", kButtonNormal, true);
    // The keys that follow the disc's allowed operations start allowed; the
    // first tick sets them from the disc.
    for (const char* name : kDiscMenuKeys) SetButtonLook(name, kButtonNormal, true);
    for (const char* name : {"BtnForwardScan", "BtnBackwardScan"}) SetButtonLook(name, kButtonNormal, true);
    // The actions must be enabled along with the looks. RefreshDvdOperations compares the disc's
    // answer with the action: one left disabled would match a forbidden operation, and the button
    // would go on looking allowed.
    for (const char* action : {"ActionGoUp", "ActionPrevious", "ActionNext", "ActionForwardScan", "ActionStep",
                               "ActionBackwardScan", "ActionTitleMenu", "ActionResume", "ActionPause"})
        SetActionEnabled(action, true);
    SetButtonLook("BtnCci", kCciDisabled, false);
    m_overlay->MenuAllVocal->setChecked(true);
    // Makes the first tick draw title and chapter, and decide about BtnCci, which was just
    // switched off.
    m_last_title = -1;
    m_last_chapter = -1;
}

void TMainCtrlForm::ApplyVcd20Panel() {
    SelectSkin(Settings.SkinDllIndex, false);
    SetFrame("LedTitle", 0);
    SetFrame("LedPart", 2);
    // Title digits stay dark for a Video CD. The part digits, which show the track, are dark until
    // the first tick fills them.
    for (const char* name : {"LedTitle10", "LedTitle01", "LedPart10", "LedPart01"}) SetFrame(name, kBlankDigit);
    for (int k = 0; k <= 10; ++k)
        if (auto* b = Button(("VcdBtn" + std::to_string(k)).c_str())) b->setEnabled(true);
    if (Slider()) Slider()->setEnabled(true);
    for (const char* name : {"BtnForwardScan", "BtnBackwardScan"}) if (auto* b = Button(name)) b->setEnabled(true);
    SetButtonLook("BtnSlowForward", kButtonNormal, true);
    for (const char* name : {"BtnPrevious", "BtnNext"}) if (auto* b = Button(name)) b->setEnabled(true);
    SetButtonLook("BtnPause", kButtonNormal, true);
    // Whatever an earlier DVD had left enabled here does not apply to a Video CD.
    SetButtonLook("BtnLanguage", kButtonDisabled, false);
    SetButtonLook("VcdBtnLoop", kButtonDisabled, false);
    SetButtonLook("VcdBtnReturn", kButtonNormal, true);
    SetButtonLook("BtnCci", kCciDisabled, false);
    m_last_track = -1;
}

// The same panel as for version 2.0 with the differences laid over it, so the shared part must run
// first: the track starts at 0, and the return key is off.
void TMainCtrlForm::ApplyVcdPanel() {
    ApplyVcd20Panel();
    SetFrame("LedPart10", 0);
    SetFrame("LedPart01", 0);
    SetButtonLook("VcdBtnReturn", kButtonDisabled, false);
}

void TMainCtrlForm::ApplyCdPanel() {
    SelectSkin(Settings.SkinDllIndex, false);
    SetFrame("LedTitle", 0);
    SetFrame("LedPart", 2);
    SetFrame("LedTitle10", kBlankDigit);
    SetFrame("LedTitle01", kBlankDigit);
    SetFrame("LedPart10", 0);
    SetFrame("LedPart01", 0);
    for (int k = 0; k <= 10; ++k)
        if (auto* b = Button(("VcdBtn" + std::to_string(k)).c_str())) b->setEnabled(true);
    if (Slider()) Slider()->setEnabled(true);
    // An audio CD offers no scan and no slow motion, so these three go off. The slider stays on
    // and moves within the track.
    for (const char* name : {"BtnForwardScan", "BtnBackwardScan", "BtnSlowForward"})
        SetButtonLook(name, kButtonDisabled, false);
    for (const char* name : {"BtnPrevious", "BtnNext"}) if (auto* b = Button(name)) b->setEnabled(true);
    for (const char* name : {"VcdBtnLoop", "VcdBtnReturn"}) SetButtonLook(name, kButtonDisabled, false);
    SetButtonLook("BtnCci", kCciDisabled, false);
}

// Runs twice for a file that opens: once from EnterMedium with both limits false, and again from
// StartFilePlay with the file's real ones. Running it repeatedly must therefore stay harmless. The
// skin is not chosen anew, unlike in the disc modes.
void TMainCtrlForm::ApplyFilePanel(bool no_trick_play, bool audio_only) {
    for (const char* name : {"LedTitle10", "LedTitle01", "LedPart10", "LedPart01"}) SetFrame(name, 0);
    // The number keys stay where the last disc left them; they look off too.
    for (int k = 0; k <= 10; ++k) SetButtonLook(("VcdBtn" + std::to_string(k)).c_str(), kButtonDisabled, false);
    if (Slider()) Slider()->setEnabled(!no_trick_play);
    // Seeking needs a file that allows trick play; the scan and slow keys also need a picture.
    const bool scan = !no_trick_play && !audio_only;
    for (const char* name : {"BtnForwardScan", "BtnBackwardScan", "BtnSlowForward"})
        SetButtonLook(name, scan ? kButtonNormal : kButtonDisabled, scan);
    for (const char* name : {"BtnPrevious", "BtnNext"}) SetButtonLook(name, kButtonDisabled, false);
    for (const char* name : kMenuKeys) if (auto* b = Button(name)) b->setEnabled(false);
    // A DVD may have forbidden pause and left the action off, so it is enabled here for the file.
    SetActionEnabled("ActionPause", true);
    SetButtonLook("BtnPause", kButtonNormal);
    for (const char* name : kDiscMenuKeys) SetButtonLook(name, kButtonDisabled, false);
    for (const char* name : {"VcdBtnLoop", "VcdBtnReturn"}) SetButtonLook(name, kButtonDisabled, false);
    SetButtonLook("BtnCci", kCciDisabled, false);
    HideDiscOnlyControls();
}

// Hides what has no meaning for a file and notes it, so that ShowDiscOnlyControls can bring it
// back.
void TMainCtrlForm::HideDiscOnlyControls() {
    std::vector<const char*> names = {"LedTitle", "LedTitle10", "LedTitle01", "LedPart", "LedPart10", "LedPart01",
                                      "LedLanguage", "LedLanguage1", "LedLanguage2", "LedLanguageNumber",
                                      "LedSubpicture", "LedSubpicture1", "LedSubpicture2", "LedSubpictureNumber",
                                      "LedAngle", "LedAngleNumber", "VcdBtnLoop", "VcdBtnReturn", "BtnCci"};
    names.insert(names.end(), std::begin(kMenuKeys), std::end(kMenuKeys));
    names.insert(names.end(), std::begin(kDiscMenuKeys), std::end(kDiscMenuKeys));
    // Each null stands for one number key. The loop below turns them in order into VcdBtn0 to
    // VcdBtn10, since those names are built at run time and could not be kept as pointers here.
    for (int k = 0; k <= 10; ++k) names.push_back(nullptr);  // the number keys, named below
    int number = 0;
    for (const char* name : names) {
        const std::string control = name ? std::string(name) : "VcdBtn" + std::to_string(number++);
        QWidget* w = Skin().Control(control);
        // A control already hidden is not noted. That leaves alone what the skin itself hides, and
        // a second run for the same file adds no duplicates. isHidden looks at the control's own
        // state, not at whether its window is on screen.
        if (!w || w->isHidden()) continue;
        w->hide();
        // The list holds guarded pointers: if a control is deleted, its entry becomes null and is
        // passed over when the others are shown.
        m_hidden_for_file.emplace_back(w);
    }
}

void TMainCtrlForm::ShowDiscOnlyControls() {
    for (const QPointer<QWidget>& w : m_hidden_for_file)
        if (w) w->show();
    m_hidden_for_file.clear();
}

// Brings the panel back to no medium. MediaType decides what is released, so it is reset after the
// switch. A file's name is cleared on the way, and callers therefore set a new PlayFileName after
// this call.
void TMainCtrlForm::StopAndRelease() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClearPressedLook();
    // Back to normal size before hiding, so the window does not come up maximized for the next
    // medium.
    if (m_overlay->isMaximized()) m_overlay->showNormal();
    if (m_overlay->isVisible()) m_overlay->hide();
    // The stop is given while the component still exists; the switch then closes it.
    StopCommand();
    switch (MediaType) {
    case kMediaDvd:
        // Captions are closed ahead of the component they accompany, here and for a Video CD.
        CloseCaptionBrowser();
        StopDvd();
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        ReleaseVcdCaptions();
        StopVcd();
        if (auto* cci = Button("BtnCci"); cci && cci->isEnabled()) SetButtonLook("BtnCci", kCciDisabled, false);
        m_cci_active = false;
        break;
    case kMediaAudioCd: CloseCdAudio(); break;
    case kMediaFile: StopFilePlay(); break;
    case kMediaGraph: StopGraphFile(); break;
    default: break;
    }
    MediaType = kMediaNone;
    // The stop routines return early when their component is missing and then leave the flag as it
    // was, so it is cleared here for those cases too.
    MediumStarted = false;
    SetFrame("LedDiscType", 0);
    // This takes back just the cursor set above. Inside StartPlayback, the hour-glass set there
    // remains until its own scope ends.
    QApplication::restoreOverrideCursor();
}

// Seeks to the place of the knob. A click too soon after the last seek is ignored, and both early
// returns come before the timer is stopped, so it is not left standing.
void TMainCtrlForm::SliderClick() {
    if (!MediumStarted || !Slider()) return;
    if (Now() - m_last_seek < kSeekSpacingMs) return;
    // Without ticks during the seek, no refresh can put the knob back to the old position.
    // Starting the timer at the end also gives the medium a full interval before the next refresh.
    m_timer1.stop();
    const int knob = Slider()->KnobPos();
    switch (MediaType) {
    case kMediaDvd:
        if (m_navigator) {
            // After a drag the target is the very time that was shown. A plain click has
            // SliderTime at -1 and takes the knob: 250 of 1000 in 7200 seconds is second 1800.
            std::uint32_t target = SliderTime >= 0 ? static_cast<std::uint32_t>(SliderTime)
                                                   : knob * PackedToSeconds(m_navigator->GetLength()) / 1000;
            // The dragged time is spent once; left in place, it would decide the next plain click
            // as well.
            SliderTime = -1;
            m_navigator->SetPosition(SecondsToPacked(target));
        }
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        if (m_vcd_navigator)
            m_vcd_navigator->SetPosition(SecondsToPacked(knob * PackedToSeconds(m_vcd_navigator->GetLength()) / 1000));
        break;
    case kMediaAudioCd:
        // The audio CD counts in plain seconds of the current track, so nothing is packed: knob
        // 500 in a track of 240 seconds gives 120.
        if (m_cd_audio) m_cd_audio->SetPositionInTrack(m_cd_audio->GetTrackLength() * knob / 1000);
        break;
    case kMediaFile:
        if (m_file_player) {
            std::uint32_t target = SliderTime >= 0 ? static_cast<std::uint32_t>(SliderTime)
                                                   : knob * PackedToSeconds(m_file_player->GetLength()) / 1000;
            SliderTime = -1;
            m_file_player->SetPosition(SecondsToPacked(target));
        }
        break;
    default: break;
    }
    // The spacing is measured from the end of this seek, not from the click.
    m_last_seek = Now();
    m_timer1.start();
}

}  // namespace app
