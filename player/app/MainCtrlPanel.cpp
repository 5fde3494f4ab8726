// The panel's own controls: which command each skin button, popup and the
// time slider gives, the number keys, and the title and chapter lists.
#include <QCursor>

#include "Bmbutton.h"
#include "MainCtrl.h"
#include "ResourceText.h"
#include "Slider.h"

namespace app {
namespace {

// The item lists hold at most the DVD-Video maxima.
constexpr int kMaxTitles = 99, kMaxChapters = 999;

}  // namespace

// Connects the skin's controls, the popups and the timers to the panel's methods. Run it once for
// a set of controls: connections add up, so a second run would carry out each click twice and list
// the scan speeds twice.
void TMainCtrlForm::WirePlaybackControls() {
    // A skin need not have every button; a name it lacks is passed over.
    auto click = [this](const char* name, auto handler) {
        if (auto* button = Button(name)) connect(button, &TSkinControl::OnClick, this, handler);
    };
    // OnMouseDown is used here because it tells which mouse button went down. The handlers wired
    // this way act on the right button and leave the left one to the click.
    auto press = [this](const char* name, void (TMainCtrlForm::*handler)(Qt::MouseButton)) {
        if (auto* button = Button(name))
            connect(button, &TSkinControl::OnMouseDown, this,
                    [this, handler](Qt::MouseButton b, Qt::MouseButtons, QPoint) { (this->*handler)(b); });
    };
    click("BtnPlay", &TMainCtrlForm::PlayCommand);
    click("BtnStop", &TMainCtrlForm::StopCommand);
    click("BtnPause", &TMainCtrlForm::PauseCommand);
    click("BtnNext", &TMainCtrlForm::NextCommand);
    click("BtnPrevious", &TMainCtrlForm::PreviousCommand);
    // This button steps. It is also the one DvdMotionButton shows as pressed while a DVD stands
    // still, so the two belong together.
    click("BtnSlowForward", &TMainCtrlForm::StepCommand);
    click("BtnForwardScan", &TMainCtrlForm::BtnForwardScanClick);
    click("BtnBackwardScan", &TMainCtrlForm::BtnBackwardScanClick);
    click("BtnTitle", &TMainCtrlForm::TitleMenuCommand);
    click("BtnMenu", &TMainCtrlForm::BtnMenuClick);
    click("BtnResume", &TMainCtrlForm::ResumeCommand);
    click("BtnReturn", &TMainCtrlForm::GoUpCommand);
    click("BtnUp", [this] { CursorCommand(kCursorUp); });
    click("BtnDown", [this] { CursorCommand(kCursorDown); });
    click("BtnLeft", [this] { CursorCommand(kCursorLeft); });
    click("BtnRight", [this] { CursorCommand(kCursorRight); });
    click("BtnSelect", &TMainCtrlForm::SelectCommand);
    click("BtnEject", &TMainCtrlForm::EjectCommand);
    click("BtnVolumeDown", &TMainCtrlForm::VolumeDownCommand);
    click("BtnVolumeUp", &TMainCtrlForm::VolumeUpCommand);
    click("BtnMute", &TMainCtrlForm::DoMute);
    click("BtnConfig", &TMainCtrlForm::BtnConfigClick);
    click("VcdBtnReturn", &TMainCtrlForm::VcdBtnReturnClick);
    for (int tag = 0; tag <= kNumberKeyTen; ++tag)
        click(("VcdBtn" + std::to_string(tag)).c_str(), [this, tag] { VcdBtnClick(tag); });
    press("BtnForwardScan", &TMainCtrlForm::BtnForwardScanMouseDown);
    press("BtnBackwardScan", &TMainCtrlForm::BtnBackwardScanMouseDown);
    press("BtnMenu", &TMainCtrlForm::BtnMenuMouseDown);
    press("BtnTitle", &TMainCtrlForm::BtnTitleMouseDown);
    if (auto* slider = Slider()) {
        // The knob is read when the mouse moves, so SliderMouseMove gets the position of that
        // moment. Keeping the slider's pointer is sound because the slider itself sends the
        // signal.
        connect(slider, &TSkinControl::OnMouseMove, this,
                [this, slider](Qt::MouseButtons buttons, QPoint) { SliderMouseMove(buttons, slider->KnobPos()); });
        connect(slider, &TSkinControl::OnMouseUp, this, [this](Qt::MouseButton, Qt::MouseButtons, QPoint) {
            SliderMouseUp();
        });
    }

    // The speed is captured by value, so the entry ">> 4X" calls ForwardScanCommand(4) long after
    // the loop has ended.
    for (int speed : {2, 4, 8}) {
        m_popup_ff.addAction(QString(">> %1X").arg(speed), this, [this, speed] { ForwardScanCommand(speed); });
        m_popup_rew.addAction(QString("<< %1X").arg(speed), this, [this, speed] { BackwardScanCommand(speed); });
    }
    m_popup_dvd_menu.addAction("Root Menu", this, &TMainCtrlForm::RootMenuCommand);
    // The title and chapter lists are filled just before a menu opens, so they match the disc and
    // the title playing then. Opening either the panel's popup or the video window's submenu
    // rebuilds both.
    connect(&m_popup_title, &QMenu::aboutToShow, this, &TMainCtrlForm::PopupTitlePopup);
    connect(&m_popup_ptt, &QMenu::aboutToShow, this, &TMainCtrlForm::PopupPttPopup);
    connect(m_overlay->MenuTitlePopup, &QMenu::aboutToShow, this, &TMainCtrlForm::PopupTitlePopup);
    connect(m_overlay->MenuChapterPopup, &QMenu::aboutToShow, this, &TMainCtrlForm::PopupPttPopup);

    m_wake_up_timer.setSingleShot(true);
    connect(&m_wake_up_timer, &QTimer::timeout, this, &TMainCtrlForm::WakeUpTimerTimer);
    // A QTimer repeats unless told otherwise, so this one fires every 400 ms from its start until
    // it is stopped, unlike the single-shot wake-up timer above.
    m_timer_request_reset_disc.setInterval(400);
    connect(&m_timer_request_reset_disc, &QTimer::timeout, this, &TMainCtrlForm::TimerRequestResetDiscTimer);
    connect(&m_timer3, &QTimer::timeout, this, &TMainCtrlForm::Timer3Timer);
}


// Collects the number that Timer1Timer later sends to the Video CD or audio CD. Key 1 makes the
// entry 1; key 2 then turns it into 10 and adds 2, giving 12. Another digit, say 3, finds an entry
// above 10 and starts over with 3. An entry of 0 counts as no entry, so a lone key 0 sends
// nothing.
void TMainCtrlForm::VcdBtnClick(int tag) {
    if (tag < kNumberKeyTen && NumberEntry != 0) {
        if (NumberEntry < 10) NumberEntry *= 10;
        if (NumberEntry > 10) NumberEntry = 0;
    }
    NumberEntry += tag;
}

// The click can come while some other medium is playing, so both the navigator and the medium's
// type are tested.
void TMainCtrlForm::VcdBtnReturnClick() {
    if (m_vcd_navigator && (MediaType == kMediaVcd20 || MediaType == kMediaVcd11)) m_vcd_navigator->MenuCall(2, 0);
}

void TMainCtrlForm::BtnConfigClick() { m_popup_option.popup(QCursor::pos()); }

void TMainCtrlForm::BtnMenuClick() {
    if (MediumStarted) m_popup_dvd_menu.popup(QCursor::pos());
}

void TMainCtrlForm::BtnMenuMouseDown(Qt::MouseButton button) {
    // The video window's chapter submenu doubles as the memory of whether the disc allows a
    // chapter choice. RefreshDvdOperations sets it at each tick, and BtnTitleMouseDown reads the
    // title submenu in the same way.
    if (button == Qt::RightButton && m_overlay->MenuChapterPopup->isEnabled()) m_popup_ptt.popup(QCursor::pos());
}

void TMainCtrlForm::BtnTitleMouseDown(Qt::MouseButton button) {
    if (button == Qt::RightButton && m_overlay->MenuTitlePopup->isEnabled()) m_popup_title.popup(QCursor::pos());
}

// The click just offers the speeds; the scan starts when an entry of the popup is chosen.
void TMainCtrlForm::BtnForwardScanClick() {
    if (MediumStarted) m_popup_ff.popup(QCursor::pos());
}

void TMainCtrlForm::BtnForwardScanMouseDown(Qt::MouseButton button) {
    if (button == Qt::RightButton) m_popup_ff.popup(QCursor::pos());
}

void TMainCtrlForm::BtnBackwardScanClick() {
    if (MediumStarted) m_popup_rew.popup(QCursor::pos());
}

void TMainCtrlForm::BtnBackwardScanMouseDown(Qt::MouseButton button) {
    if (button == Qt::RightButton && MediumStarted) m_popup_rew.popup(QCursor::pos());
}

// Fills the panel's popup and, when video_menu is not null, the video window's submenu with the
// same entries. Without a started medium or a navigator both menus keep what they had.
void TMainCtrlForm::RebuildTitleMenu(QMenu& popup, QMenu* video_menu, bool chapters) {
    if (!MediumStarted || !m_navigator) return;
    // QMenu::clear deletes the actions the menu owns, and their connections go with them, so
    // repeated opening does not pile up handlers.
    popup.clear();
    if (video_menu) video_menu->clear();
    const int limit = chapters ? kMaxChapters : kMaxTitles;
    // Clamping also turns a negative count into an empty list.
    const int count = std::clamp(chapters ? m_navigator->GetNumberOfPartOfTitles() : m_navigator->GetNumberOfTitles(),
                                 0, limit);
    // The navigator counts from 1 and the entries from 0: title 3 checks entry 2. A title of 0
    // becomes -1, and no entry is checked.
    const int current = (chapters ? m_navigator->GetPartOfTitle() : m_navigator->GetTitle()) - 1;
    const QString word = res::LoadLangText(m_language.get(), chapters ? res::text::WordChapter : res::text::WordTitle);
    for (int j = 0; j < count; ++j) {
        // Numbers are padded with zeros so that the entries line up: for j = 6 a title ends in
        // "07" and a chapter in "007".
        const QString caption = word + QString(" %1").arg(j + 1, chapters ? 3 : 2, 10, QChar('0'));
        for (QMenu* menu : {&popup, video_menu}) {
            if (!menu) continue;
            QAction* item = menu->addAction(caption);
            item->setData(j);
            item->setCheckable(true);
            item->setChecked(j == current);
            // The navigator is tested again, because it may have gone between the building of the
            // list and the choice.
            connect(item, &QAction::triggered, this, [this, j, chapters] {
                if (!m_navigator) return;
                if (chapters)
                    m_navigator->SetPartOfTitle(j + 1);
                else
                    m_navigator->SetTitle(j + 1);
            });
        }
    }
}

void TMainCtrlForm::PopupTitlePopup() { RebuildTitleMenu(m_popup_title, m_overlay->MenuTitlePopup, false); }

void TMainCtrlForm::PopupPttPopup() { RebuildTitleMenu(m_popup_ptt, m_overlay->MenuChapterPopup, true); }

// While the knob is dragged, shows the time it stands for and keeps it in SliderTime; the medium
// itself is not moved. SliderClick later takes SliderTime as the target of the seek. For the other
// media just the drag flag is set.
void TMainCtrlForm::SliderMouseMove(Qt::MouseButtons buttons, int knob) {
    if (!(buttons & Qt::LeftButton)) return;
    std::uint32_t length = 0;
    if (MediaType == kMediaDvd && m_navigator) length = PackedToSeconds(m_navigator->GetLength());
    if (MediaType == kMediaFile && m_file_player) length = PackedToSeconds(m_file_player->GetLength());
    if (MediaType == kMediaDvd || MediaType == kMediaFile) {
        // The knob runs from 0 to 1000. With a length of 7200 seconds, knob 250 gives 7200 * 250 /
        // 1000 = 1800 seconds. The product is taken in 64 bits so that a large length cannot
        // overflow it.
        SliderTime = static_cast<int>(static_cast<std::uint64_t>(length) * static_cast<std::uint32_t>(std::clamp(knob, 0, 1000)) / 1000);
        // A cache of -1 matches no time, so the hour, minute and second digits are all drawn.
        // Clearing m_time_cache afterwards matters as well: the digits now show the dragged time,
        // and a tick comparing with the old cache would leave some of them standing.
        std::array<int, 3> fresh{-1, -1, -1};
        ShowTime(SecondsToPacked(static_cast<std::uint32_t>(SliderTime)), fresh);
        m_time_cache = {-1, -1, -1};
    }
    SliderDragging = true;
}

// Lets the next tick show the medium's own time again. SliderTime is kept, as the seek still needs
// it.
void TMainCtrlForm::SliderMouseUp() { SliderDragging = false; }

}  // namespace app
