// The transport and menu commands of the panel, per medium: play, stop,
// pause, next and previous, scan, slow and step, the DVD menus and cursor
// keys, time search, eject, volume and mute, the repeat of a DVD chapter or
// title, and the timers that make the engines again after a system resume.
#include <QApplication>
#include <QThread>

#include "Bmanimate.h"
#include "Bmbutton.h"
#include "Bmframe.h"
#include "Bmgauge.h"
#include "MainCtrl.h"
#include "ResourceText.h"
#include "Slider.h"

namespace app {
namespace {

// Frame numbers of the button pictures: the code below compares them with CurrentFrame and passes
// them to SetButtonLook.
constexpr int kButtonPressed = 1, kMuteLook = 2;
// The file player's states this file tells apart.
constexpr int kFileStill = 1003, kFileSlow = 1005;
// The step command lets the navigator show its picture before the next.
constexpr unsigned long kStepSettleMs = 200;
// The mute marker parked off the panel.
constexpr int kMuteMarkerHiddenTop = 250;
// How close (seconds) to a chapter's end or the last observation counts as
// running into the next.
constexpr std::uint32_t kRepeatWindow = 2;

}  // namespace

void TMainCtrlForm::ShowTransportInfo(const char* text) { m_overlay->ShowInfo(QString::fromLatin1(text)); }

void TMainCtrlForm::PressButton(const char* name) {
    ShowPressed(name);
    update();
}

// Callers need not check the motion first: a navigator that is missing or in any motion but paused
// is left alone.
void TMainCtrlForm::LeaveDvdPause() {
    if (m_navigator && m_navigator->GetMotion() == kMotionPaused) m_navigator->SetPause(false);
}

// Play means different things by state. With no medium started it releases what is left and starts
// afresh; with one started it brings the engine of the current medium back to normal playing from
// whatever motion it is in.
void TMainCtrlForm::PlayCommand() {
    if (!m_disc_manager) CreateEngines(true);
    // When the logo's Play returns true the command ends here, with the request kept in
    // DetectRequest instead of a start.
    if (auto* logo = m_skin->Control<TBmAnimation>("CompanyLogo"); logo && logo->Play()) {
        DetectRequest = true;
        return;
    }
    DetectRequest = false;
    MediumArrived = false;
    // This path returns before the button looks and the PLAY text below, which belong to a medium
    // already started.
    if (!MediumStarted) {
        // Play takes back what EjectCommand toggled, before anything is started. The pointer is
        // tested again because CreateEngines above may leave it null.
        if (m_disc_manager) m_disc_manager->SetEjected(false);
        StopAndRelease();
        StartPlayback();
        return;
    }
    PressButton("BtnPlay");
    ShowTransportInfo("PLAY");
    switch (MediaType) {
    case kMediaDvd: {
        if (!m_navigator) return;
        // The capabilities are a bit mask. The countdown is armed only if the not-ready bit is set
        // and m_disc_inserted_seen is still false.
        if ((m_navigator->GetCapabilities() & kCapsDriveNotReady) && !m_disc_inserted_seen)
            DriveNotReadyCountdown = kDriveNotReadyTicks;
        for (const char* name : {"BtnUp", "BtnDown", "BtnLeft", "BtnRight", "BtnSelect", "BtnPrevious", "BtnNext"})
            if (auto* b = Button(name)) b->setEnabled(true);
        if (Slider()) Slider()->setEnabled(true);
        SetButtonLook("BtnSlowForward", 0, true);
        SetButtonLook("BtnPause", 0, true);
        switch (m_navigator->GetMotion()) {
        // On a DVD that already plays there is nothing to resume, so the command acts as Select on
        // the highlighted menu button.
        case kMotionPlaying: SelectCommand(); break;
        case kMotionPaused:
        case kMotionForwardScan:
        case kMotionBackwardScan:
        case kMotionStill:
            // The pause is lifted first, then the rate is put back if it differs. A scanning disc
            // skips the first step, and a disc paused at normal rate skips the second.
            LeaveDvdPause();
            if (m_navigator->GetRate() != kNormalRate) m_navigator->SetRate(kNormalRate);
            break;
        // StopCommand stops the navigator without clearing MediumStarted, so a stopped disc can
        // arrive here and needs the full release and start.
        case kMotionStopped:
            StopAndRelease();
            StartPlayback();
            break;
        default: break;
        }
        break;
    }
    case kMediaVcd20:
    case kMediaVcd11: {
        if (!m_vcd_navigator) return;
        // The upper bound is included, so the names run from VcdBtn0 up to and including the one
        // numbered kNumberKeyTen.
        for (int k = 0; k <= kNumberKeyTen; ++k)
            if (auto* b = Button(("VcdBtn" + std::to_string(k)).c_str())) b->setEnabled(true);
        if (Slider()) Slider()->setEnabled(true);
        for (const char* name : {"BtnForwardScan", "BtnBackwardScan", "BtnPrevious", "BtnNext"})
            if (auto* b = Button(name)) b->setEnabled(true);
        SetButtonLook("BtnSlowForward", 0, true);
        SetButtonLook("VcdBtnReturn", 0, true);
        SetButtonLook("BtnPause", 0, true);
        SetButtonLook("VcdBtnLoop", 2, false);
        SetButtonLook("BtnCci", 4, false);
        switch (m_vcd_navigator->GetMotion()) {
        // Leaving a pause on a Video CD does not touch the rate, unlike the DVD case above.
        case kMotionPaused: m_vcd_navigator->SetPause(false); break;
        case kMotionStopped:
        case kMotionNotStarted:
            StopAndRelease();
            StartPlayback();
            break;
        case kMotionForwardScan:
        case kMotionBackwardScan:
        case kMotionSlowScan:
        case kMotionStill: m_vcd_navigator->SetRate(kNormalRate); break;
        default: break;
        }
        break;
    }
    case kMediaAudioCd:
        if (m_cd_audio) m_cd_audio->SetMotion(kCdPlaying);
        break;
    case kMediaFile:
        if (!m_file_player) return;
        switch (m_file_player->GetState()) {
        // A playing file is left as it is. Altered rates go back to normal, a pause is resumed,
        // and any state not named here falls to Play.
        case kFilePlaying: break;
        case kFileStill:
        case kFileSlow:
        case kFileFastForward:
        case kFileBackwardScan: m_file_player->SetRate(kNormalRate); break;
        case kFilePaused: m_file_player->Resume(); break;
        default: m_file_player->Play(); break;
        }
        break;
    case kMediaGraph:
        if (!m_navigator) return;
        // Only paused and stopped are acted on; a graph in any other motion stays as it is.
        if (m_navigator->GetMotion() == kMotionPaused) {
            m_navigator->SetPause(false);
        } else if (m_navigator->GetMotion() == kMotionStopped) {
            StopAndRelease();
            StartPlayback();
        }
        break;
    default: break;
    }
}

// Stops the engine but keeps the medium: nothing is released here and MediumStarted is not
// changed. For a DVD the place and the chosen streams are first written to Settings.Title.
void TMainCtrlForm::StopCommand() {
    ClearPressedLook();
    SetButtonLook("BtnStop", kButtonPressed);
    switch (MediaType) {
    case kMediaDvd: {
        // Leaving when the disc is already stopped also keeps the resume record of the first stop
        // from being overwritten by a second one.
        if (!MediumStarted || !m_navigator || m_navigator->GetMotion() == kMotionStopped) return;
        LeaveDvdPause();
        // A reference, so each assignment below changes the settings themselves.
        ResumeRecord& resume = Settings.Title;
        // Where the disc forbids resuming, only the disc field is reset. Title, position and
        // streams keep their older values, so they mean nothing unless the disc field matches.
        if (m_navigator->GetDisabledUOPs() & kUopNoResume) {
            resume.disc = ResumeRecord::kNoDisc;
        } else {
            resume.disc = m_disc_manager ? m_disc_manager->GetMagicNumber() : ResumeRecord::kNoDisc;
            resume.title = static_cast<std::uint32_t>(m_navigator->GetTitle());
            // The navigator gives its position in packed form, while the record holds plain
            // seconds. TimeSearchCommand converts the other way.
            resume.position = PackedToSeconds(m_navigator->GetPosition());
            resume.audio = QString::fromStdString(m_navigator->GetAudioStreamString(m_navigator->GetAudioStream()));
            // Streams are stored by their text, not their number. Switched-off subpictures get a
            // marker of their own, so that off is told apart from any chosen stream.
            resume.subpicture =
                m_navigator->GetSubpictureEnabled()
                    ? QString::fromStdString(m_navigator->GetSubpictureStreamString(m_navigator->GetSubpictureStream()))
                    : QString(ResumeRecord::kSubpictureOff);
        }
        // Stopping comes last because the record above is read from the running navigator.
        m_navigator->Stop();
        break;
    }
    case kMediaVcd20:
    case kMediaVcd11:
        if (m_vcd_navigator) m_vcd_navigator->Stop();
        break;
    case kMediaAudioCd:
        if (m_cd_audio) m_cd_audio->SetMotion(kCdStopped);
        break;
    case kMediaFile:
        if (m_file_player) m_file_player->Stop();
        break;
    case kMediaGraph:
        if (m_navigator) m_navigator->Stop();
        break;
    default: break;
    }
}

// A toggle: the same command pauses a playing medium and lets a paused one go on. The PAUSE text
// appears only on the way into a pause, and for an audio CD or a graph not at all.
void TMainCtrlForm::PauseCommand() {
    if (!MediumStarted) return;
    // Resets the play button only from its pressed frame, so any other look it has is kept.
    auto unpress_play = [this] {
        if (auto* b = Button("BtnPlay"); b && b->CurrentFrame() == kButtonPressed) b->SetCurrentFrame(0);
    };
    switch (MediaType) {
    case kMediaDvd: {
        if (!m_navigator) return;
        unpress_play();
        const int motion = m_navigator->GetMotion();
        // A stopped disc or a still picture has no running playback to pause, so both are ignored.
        if (motion == kMotionStopped || motion == kMotionStill) return;
        if (motion == kMotionPaused) {
            m_navigator->SetPause(false);
        } else {
            ShowTransportInfo("PAUSE");
            m_navigator->SetPause(true);
        }
        break;
    }
    case kMediaVcd20:
    case kMediaVcd11: {
        if (!m_vcd_navigator) return;
        unpress_play();
        const int motion = m_vcd_navigator->GetMotion();
        if (motion == kMotionStill) return;
        if (motion == kMotionPaused) {
            m_vcd_navigator->SetPause(false);
        } else {
            ShowTransportInfo("PAUSE");
            m_vcd_navigator->SetPause(true);
        }
        break;
    }
    case kMediaAudioCd:
        if (!m_cd_audio) return;
        // Only playing and paused change into each other; a stopped CD stays stopped.
        if (m_cd_audio->GetMotion() == kCdPlaying)
            m_cd_audio->SetMotion(kCdPaused);
        else if (m_cd_audio->GetMotion() == kCdPaused)
            m_cd_audio->SetMotion(kCdPlaying);
        break;
    case kMediaFile:
        if (!m_file_player) return;
        unpress_play();
        // A still picture counts as paused here, so the command resumes it instead of pausing
        // again.
        if (m_file_player->GetState() == kFilePaused || m_file_player->GetState() == kFileStill) {
            m_file_player->Resume();
        } else {
            ShowTransportInfo("PAUSE");
            m_file_player->Pause();
        }
        break;
    case kMediaGraph:
        if (!m_navigator || m_navigator->GetMotion() == kMotionStopped) return;
        // The argument is the new state: true from any motion but paused, false from paused.
        m_navigator->SetPause(m_navigator->GetMotion() != kMotionPaused);
        break;
    default: break;
    }
}

void TMainCtrlForm::NextCommand() {
    ShowTransportInfo("NEXT");
    switch (MediaType) {
    case kMediaDvd:
        if (MediumStarted && m_navigator) m_navigator->NextPg();
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        // The first argument gives the direction: 1 for next here, 0 for previous in
        // PreviousCommand.
        if (m_vcd_navigator) m_vcd_navigator->MenuCall(1, 0);
        break;
    case kMediaAudioCd:
        if (m_cd_audio) m_cd_audio->SetTrack(m_cd_audio->GetTrack() + 1);
        break;
    default: break;
    }
}

void TMainCtrlForm::PreviousCommand() {
    ShowTransportInfo("PREVIOUS");
    switch (MediaType) {
    case kMediaDvd:
        if (MediumStarted && m_navigator) m_navigator->PreviousPg();
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        if (m_vcd_navigator) m_vcd_navigator->MenuCall(0, 0);
        break;
    case kMediaAudioCd:
        // Tracks count from 1, so the first one has no predecessor: from track 3 the command goes
        // to 2, from track 1 it does nothing.
        if (m_cd_audio && m_cd_audio->GetTrack() > 1) m_cd_audio->SetTrack(m_cd_audio->GetTrack() - 1);
        break;
    default: break;
    }
}

// The common way to the engines for scan and slow commands. Audio CDs and graphs have no rate here
// and leave through the default case.
void TMainCtrlForm::SetPlaybackRate(int rate) {
    if (!MediumStarted) return;
    // Handles what is waiting, such as the repaint PressButton asked for, before the engine call.
    // Handlers run in here can change the medium, so the type and the engine pointers are read
    // afterwards.
    QCoreApplication::processEvents();
    switch (MediaType) {
    case kMediaDvd:
        if (m_navigator) m_navigator->SetRate(rate);
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        if (m_vcd_navigator) m_vcd_navigator->SetRate(rate);
        break;
    case kMediaFile:
        if (m_file_player) m_file_player->SetRate(rate);
        break;
    default: return;
    }
    QCoreApplication::processEvents();
}

void TMainCtrlForm::ForwardScanCommand(int speed) {
    ShowTransportInfo(speed == 8 ? ">> 8X" : speed == 4 ? ">> 4X" : ">> 2X");
    PressButton("BtnForwardScan");
    // The speed is a multiple of the normal rate, held between 2 and 8: 4 gives four times
    // kNormalRate, and 1 is raised to 2, which agrees with the 2X text.
    SetPlaybackRate(std::clamp(speed, 2, 8) * kNormalRate);
}

void TMainCtrlForm::BackwardScanCommand(int speed) {
    ShowTransportInfo(speed == 8 ? "<< 8X" : speed == 4 ? "<< 4X" : "<< 2X");
    PressButton("BtnBackwardScan");
    // Backward rates are the forward multiple shifted by kBackwardRate, so speed 2 gives
    // kBackwardRate plus twice kNormalRate.
    SetPlaybackRate(kBackwardRate + std::clamp(speed, 2, 8) * kNormalRate);
}

void TMainCtrlForm::SlowForwardCommand() {
    if (!MediumStarted) return;
    ShowTransportInfo("SLOW FORWARD");
    PressButton("BtnForwardScan");
    SetPlaybackRate(kSlowRate);
}

// Sets the step rate directly instead of through SetPlaybackRate, because each engine must first
// be brought out of its pause.
void TMainCtrlForm::StepCommand() {
    if (!MediumStarted) return;
    PressButton("BtnSlowForward");
    switch (MediaType) {
    case kMediaDvd: {
        if (!m_navigator) return;
        const int domain = m_navigator->GetDomain();
        // Menus are not stepped; the command ends before the pause or the rate is touched.
        if (domain == kDomainVideoManagerMenu || domain == kDomainTitleSetMenu) return;
        LeaveDvdPause();
        m_navigator->SetRate(kStepRate);
        // Blocks the calling thread for 200 ms with no events handled, so steps on a DVD follow
        // each other at most five times a second.
        QThread::msleep(kStepSettleMs);
        break;
    }
    case kMediaVcd20:
    case kMediaVcd11:
        if (!m_vcd_navigator) return;
        if (m_vcd_navigator->GetMotion() == kMotionPaused) m_vcd_navigator->SetPause(false);
        m_vcd_navigator->SetRate(kStepRate);
        break;
    case kMediaFile:
        if (!m_file_player) return;
        m_file_player->Resume();
        m_file_player->SetRate(kStepRate);
        break;
    default: break;
    }
}

void TMainCtrlForm::TitleMenuCommand() {
    if (!MediumStarted || MediaType != kMediaDvd || !m_navigator) return;
    m_navigator->MenuCall(kMenuTitle);
}

void TMainCtrlForm::RootMenuCommand() {
    if (!MediumStarted || MediaType != kMediaDvd || !m_navigator) return;
    m_navigator->MenuCall(kMenuRoot);
}

void TMainCtrlForm::CursorCommand(CursorDirection direction) {
    if (!MediumStarted || MediaType != kMediaDvd || !m_navigator) return;
    // The enum's number goes to the navigator as it is, so the values of CursorDirection must stay
    // equal to the direction codes SelectButton takes.
    m_navigator->SelectButton(static_cast<int>(direction), kHighlightedButton);
}

// Uses the same call as the cursor keys, with the activate code in place of a direction.
// PlayCommand also comes here while a DVD plays.
void TMainCtrlForm::SelectCommand() {
    if (!MediumStarted || MediaType != kMediaDvd || !m_navigator) return;
    m_navigator->SelectButton(kButtonActivate, kHighlightedButton);
}

void TMainCtrlForm::ResumeCommand() {
    if (MediumStarted && MediaType == kMediaDvd && m_navigator) m_navigator->Resume();
}

void TMainCtrlForm::GoUpCommand() {
    if (MediumStarted && MediaType == kMediaDvd && m_navigator) m_navigator->GoUp();
}

// Every engine but the audio CD takes the time in packed form. The CD takes plain seconds, counted
// within the current track and not from the start of the disc.
void TMainCtrlForm::TimeSearchCommand(std::uint32_t seconds) {
    if (!MediumStarted) return;
    switch (MediaType) {
    case kMediaDvd:
    case kMediaGraph:
        if (m_navigator) m_navigator->SetPosition(SecondsToPacked(seconds));
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        if (m_vcd_navigator) m_vcd_navigator->SetPosition(SecondsToPacked(seconds));
        break;
    case kMediaFile:
        // NoTrickPlay blocks the search for files only.
        if (m_file_player && !NoTrickPlay) m_file_player->SetPosition(SecondsToPacked(seconds));
        break;
    case kMediaAudioCd:
        if (m_cd_audio) m_cd_audio->SetPositionInTrack(static_cast<int>(seconds));
        break;
    default: break;
    }
}

// Toggles the ejected state, so a second call takes the first one back. The medium is released
// before the drive is touched, even when no drive is found.
void TMainCtrlForm::EjectCommand() {
    if (!m_disc_manager) CreateEngines(true);
    StopAndRelease();
    if (m_disc_manager && m_disc_manager->GetNumberOfDrives() >= 1)
        m_disc_manager->SetEjected(!m_disc_manager->GetEjected());
}

void TMainCtrlForm::VolumeDownCommand() {
    m_mixer->SetVolume(m_mixer->Volume() - 1);
    // Changing the volume ends a mute. The button's look is the test, so it must stay in step with
    // the mixer, which DoMute sees to.
    if (auto* b = Button("BtnMute"); b && b->CurrentFrame() == kMuteLook) DoMute();
}

void TMainCtrlForm::VolumeUpCommand() {
    m_mixer->SetVolume(m_mixer->Volume() + 1);
    if (auto* b = Button("BtnMute"); b && b->CurrentFrame() == kMuteLook) DoMute();
}

// The branches test the state before the flip: a muted mixer is about to sound again, so the plain
// look returns and the marker leaves the panel. Otherwise the marker is laid over the volume
// gauge.
void TMainCtrlForm::DoMute() {
    QWidget* marker = m_skin->Control("FrameMute");
    if (m_mixer->Mute()) {
        SetButtonLook("BtnMute", 0);
        // Only the height changes; the horizontal place is kept.
        if (marker) marker->move(marker->x(), kMuteMarkerHiddenTop);
    } else {
        SetButtonLook("BtnMute", kMuteLook);
        if (QWidget* gauge = m_skin->Control("LedVolumeGauge"); marker && gauge) marker->move(gauge->pos());
    }
    // The flip comes after the looks; done first, it would reverse both branches.
    m_mixer->SetMute(!m_mixer->Mute());
}

void TMainCtrlForm::ResetDiscCommand() {
    StopAndRelease();
    update();
    DetectRequest = true;
    // Starting a running QTimer would begin its interval anew, so it is started only when idle.
    if (!m_timer1.isActive()) m_timer1.start();
}

void TMainCtrlForm::TimerRequestResetDiscTimer() {
    // Stopped first, so one start of the timer gives one reset.
    m_timer_request_reset_disc.stop();
    ResetDiscCommand();
}

void TMainCtrlForm::ExitCommand() { close(); }

void TMainCtrlForm::MinimizeCommand() {
    m_main_form->move(pos());
    showMinimized();
}

// Runs once per start. The engines are made again before the cursor is restored, which takes back
// one override cursor set earlier.
void TMainCtrlForm::WakeUpTimerTimer() {
    m_wake_up_timer.stop();
    CreateEngines(false);
    QApplication::restoreOverrideCursor();
}

void TMainCtrlForm::Timer3Timer() {
    m_timer3.stop();
    // The screen changed: the video window's layout follows, and the
    // engine is handed the window again so it takes the new rectangle.
    m_overlay->updateGeometry();
    m_overlay->update();
    // The layout above is refreshed with or without a medium; only a started one has an engine to
    // hand the window to.
    if (!MediumStarted) return;
    switch (MediaType) {
    case kMediaDvd:
    case kMediaGraph:
        if (m_navigator) m_navigator->SetDisplay(m_overlay.get());
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        if (m_vcd_navigator) m_vcd_navigator->SetDisplay(m_overlay.get());
        break;
    default: break;
    }
}


// Compares this observation with the previous one, kept in the Last fields, and jumps back when
// playback runs out of what is to be repeated. Mode 1 repeats a chapter, mode 2 a title. Both need
// a last position other than 0.
void TMainCtrlForm::ApplyRepeat(int domain, int title, std::uint32_t position, std::uint32_t length, int chapter) {
    if (!m_navigator) return;
    // The value 0xFFFF in LastTitle means that there is no earlier title to go back to, and the
    // repeat waits until one has been recorded below.
    const auto last_title = static_cast<std::uint32_t>(LastTitle);
    // Unsigned differences: a jump backwards is never within the window.
    const std::uint32_t since_last = position - LastPosition;
    // A position past the length wraps as well: length 100 and position 101 give 4294967295, which
    // is outside the window.
    const std::uint32_t to_end = length - position;
    if (domain == kDomainTitle && last_title != 0xFFFF) {
        if (RepeatMode == 1) {
            // Playback has left the chapter. From chapter 3 at 120 s to chapter 4 at 121 s the
            // difference is 1, so it ran on and is sent back to 3. A jump to 300 s gives 180 and
            // is accepted as the user's wish.
            if (title != LastTitle || chapter != LastChapter) {
                if (LastPosition != 0 && since_last <= kRepeatWindow) {
                    // The title is restored before the chapter, since chapter numbers count within
                    // a title.
                    if (title != LastTitle) m_navigator->SetTitle(LastTitle);
                    m_navigator->SetPartOfTitle(LastChapter);
                }
            } else if (LastPosition != 0 && to_end <= kRepeatWindow) {
                if (to_end == kRepeatWindow) QThread::msleep(1);
                m_navigator->SetPartOfTitle(chapter);
            }
        } else if (RepeatMode == 2) {
            // In this mode a change of chapter inside the title is ignored.
            if (title != LastTitle) {
                if (LastPosition != 0 && since_last <= kRepeatWindow) m_navigator->SetTitle(LastTitle);
            } else if (LastPosition != 0 && to_end <= kRepeatWindow) {
                if (to_end == kRepeatWindow) QThread::msleep(1);
                m_navigator->SetTitle(title);
            }
        }
    }
    // The values recorded are those observed, not the target of a jump. After a return from
    // chapter 4 at 121 s, chapter 3 shows an earlier position, the difference wraps, and the
    // repeat does not send it forward again.
    LastDomain = domain;
    // Outside a title these fields are kept, so a visit to a menu does not erase the last place in
    // the title.
    if (domain == kDomainTitle) {
        LastTitle = title;
        LastChapter = chapter;
        LastPosition = position;
    }
}

}  // namespace app
