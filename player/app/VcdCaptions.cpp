/*
 * Keeps Video CD captions in step with the disc and draws them as labels over the video window.
 * ItemTypeChanged switches the captions on and starts the tick; a tick that finds motion 0 passes
 * the caption clock to the engine's Run, whose answer erases, displays or skips. The browser
 * window steers the player through WindowMessage. SegmentEnd links the two: it is set when a
 * segment starts, holds captions back while it runs and makes the tick pause the disc at its end.
 * m_enabled and CaptionsActive together gate the tick and both resync steps.
 */
#include "VcdCaptions.h"

#include <QActionGroup>
#include <QFontDialog>
#include <QWidget>
#include <algorithm>

namespace app {

VcdCaptionControls::VcdCaptionControls(VcdCaptionPlayer& player, VcdCaptionEngine& engine, QWidget* video,
                                       std::function<void(int, bool)> button, QObject* parent)
    : QObject(parent), m_player(player), m_engine(engine), m_video(video), m_button(std::move(button)) {
    // The labels are children of the video window and let the mouse through, so clicks still reach
    // the window beneath them.
    for (QLabel*& label : m_labels) {
        label = new QLabel(video);
        label->setObjectName("CaptionLabel");
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->hide();
    }
    m_timer.setInterval(kCaptionTickMs);
    connect(&m_timer, &QTimer::timeout, this, &VcdCaptionControls::TimerCciTimer);
    m_resync.setSingleShot(true);
    m_resync.setInterval(kCaptionResyncDelayMs);
    connect(&m_resync, &QTimer::timeout, this, &VcdCaptionControls::ResyncNow);

    auto* channels = new QActionGroup(&m_popup);
    m_language1 = m_popup.addAction("Language 1", this, &VcdCaptionControls::MenuCciLanguage1Click);
    m_language2 = m_popup.addAction("Language 2", this, &VcdCaptionControls::MenuCciLanguage2Click);
    m_off = m_popup.addAction("Off", this, &VcdCaptionControls::MenuCciOffClick);
    // The group is exclusive by default, so checking one of these three unchecks the others; Font
    // stays outside it.
    for (QAction* item : {m_language1, m_language2, m_off}) {
        item->setCheckable(true);
        channels->addAction(item);
    }
    m_language1->setChecked(true);
    m_popup.addSeparator();
    m_font = m_popup.addAction("Font", this, &VcdCaptionControls::MenuCciFontClick);
    connect(&m_popup, &QMenu::aboutToShow, this, &VcdCaptionControls::PopupCciPopup);
    ApplyCaptionFont();
}

// m_video turns null when the window is destroyed. The window has then deleted its child labels
// itself, and deleting them here would free them twice.
VcdCaptionControls::~VcdCaptionControls() {
    // The labels belong to the video window, which may outlive this.
    if (m_video)
        for (QLabel* label : m_labels) delete label;
}

// The one place that changes m_frame and m_enabled, so the state the other methods test matches
// what the callback was told. The callback may be empty.
void VcdCaptionControls::SetButton(int frame, bool enabled) {
    m_frame = frame;
    m_enabled = enabled;
    if (m_button) m_button(frame, enabled);
}

void VcdCaptionControls::ItemTypeChanged(int item_type, bool caption_file_named) {
    if ((item_type == 1 || item_type == 2) && caption_file_named) {
        // The button and CaptionsActive must be on before Resync, which returns without starting
        // its timer when either is off.
        SetButton(kCciFrameNormal, true);
        CaptionsActive = true;
        Resync();
        m_engine.SetBrowserVisible(m_browser_was_visible);
        if (m_engine.BrowserVisible()) SetButton(kCciFrameBrowserShown, true);
        m_timer.start();
        return;
    }
    SetButton(kCciFrameDisabled, false);
    CaptionsActive = false;
    CciCtrlCapErase();
    // Read before the browser is hidden, so the next item with captions can bring it back. The
    // tick may keep running here, but returns at its first test.
    m_browser_was_visible = m_engine.BrowserVisible();
    m_engine.SetBrowserVisible(false);
}

void VcdCaptionControls::Resync() {
    if (!m_enabled || !CaptionsActive) return;
    // Starting a running single-shot timer restarts it, so a burst of moves leads to one
    // ResyncNow, 500 ms after the last.
    m_resync.start();
}

void VcdCaptionControls::ResyncNow() {
    // Tested again because the item may have changed during the delay.
    if (!m_enabled || !CaptionsActive) return;
    m_engine.MoveCapPos(CaptionClock(m_player.GetPrecisePosition()));
    CciCtrlCapErase();
}

void VcdCaptionControls::Release() {
    SetButton(kCciFrameDisabled, false);
    // Both timers stop before the engine is closed, so neither can call into it afterwards.
    m_timer.stop();
    m_resync.stop();
    m_engine.SetBrowserVisible(false);
    CciCtrlCapErase();
    m_engine.Close();
    CaptionsActive = false;
    SegmentEnd = 0;
}

void VcdCaptionControls::TimerCciTimer() {
    if (!m_enabled || !CaptionsActive || m_player.GetMotion() != 0) return;
    const std::uint32_t p = m_player.GetPrecisePosition();
    // 0 means no segment. SegmentEnd is cleared before the send, which returns only when the
    // browser has handled the message, so an end set meanwhile is not overwritten.
    if (SegmentEnd != 0 && SegmentEnd < p) {
        // The segment has played: told once, then playback rests.
        SegmentEnd = 0;
        m_engine.SendBrowserMessage(kWmVcdSegmentPlayed);
        m_player.SetPause(true);
    }
    // At 10000 ms the disc is at sector 750 and the clock gives 528; during the first 2.96 seconds
    // it gives 0.
    switch (m_engine.Run(CaptionClock(p))) {
    case cci::kErase: CciCtrlCapErase(); break;
    case cci::kDisplay: CciCtrlCapDisplay(); break;
    case cci::kSkip: CciCtrlCapSkip(); break;
    default: break;
    }
}

void VcdCaptionControls::CciCtrlCapDisplay() {
    CciCtrlCapErase();
    if (SegmentEnd != 0 || m_off->isChecked() || !CaptionsActive || !m_video) return;
    const int h = m_labels[0]->fontMetrics().height();
    const int base = std::max(4, m_video->height() - 8 * h - 4);
    const int rows = std::clamp(m_engine.DispRows(), 0, cci::kMaxDisplayRows);
    for (int i = 0; i < rows; ++i) {
        cci::TCCI_DISPLAYINFO_PARAM record{};
        m_engine.GetDisplayInfo(&record);
        // fromLatin1 reads up to a zero byte, so the text must end inside the record even when the
        // field was filled completely.
        record.Text[sizeof record.Text - 1] = 0;
        QLabel* label = m_labels[static_cast<std::size_t>(i)];
        label->setText(QString::fromLatin1(record.Text));
        label->adjustSize();
        const int top = base + (static_cast<int>(record.LinePosition) - 9) * h;
        const int left = std::max(4, (m_video->width() - label->width()) / 2);
        label->move(left, top);
        label->show();
        label->raise();
    }
}

void VcdCaptionControls::CciCtrlCapErase() {
    for (QLabel* label : m_labels) label->hide();
    if (m_video) m_video->update();
}

void VcdCaptionControls::CciCtrlCapSkip() {
    const std::uint32_t skip = m_engine.SkipPos();
    if (skip < kCaptionPositionOffset) return;  // no position of the disc
    const std::uint32_t t = ToMilliseconds(skip - kCaptionPositionOffset);
    // Both bounds are exclusive; a target outside them moves neither player nor engine. A SkipPos
    // of 850 gives sector 750, so t is 10000 ms.
    if (m_player.GetStartPosition() < t && t < m_player.GetEndPosition()) {
        m_player.SetPrecisePosition(t);
        m_engine.MoveCapPos(skip - kCaptionPositionOffset);
    }
}

void VcdCaptionControls::WindowMessage(int message, std::uint32_t wparam, std::uint32_t lparam) {
    switch (message) {
    case kWmVcdPlayItem: {
        if (lparam < kCaptionPositionOffset) return;  // before the disc's first sector
        const std::uint32_t start = ToMilliseconds(lparam - kCaptionPositionOffset);
        // With lparam 7600 and wparam 428, start is sector 7500 or 100000 ms, the length is 750
        // sectors or 10000 ms, and SegmentEnd becomes 110000.
        SegmentEnd = start + ToMilliseconds(wparam + kSegmentLengthOffset);
        m_player.Play(start, 0);
        CciCtrlCapErase();
        break;
    }
    case kWmVcdResume:
        if (m_player.GetMotion() == 1) m_player.SetPause(false);
        // Dropping the end lets the disc play on past the segment and allows captions to be drawn
        // again.
        SegmentEnd = 0;
        break;
    case kWmVcdPause:
        if (m_player.GetMotion() != 1) m_player.SetPause(true);
        break;
    default: break;
    }
}

void VcdCaptionControls::BtnCciClick() {
    // Toggles between the two enabled frames; with the disabled frame showing, a click does
    // nothing.
    if (m_frame == kCciFrameNormal) {
        SetButton(kCciFrameBrowserShown, m_enabled);
        m_engine.SetBrowserVisible(true);
    } else if (m_frame == kCciFrameBrowserShown) {
        SetButton(kCciFrameNormal, m_enabled);
        m_engine.SetBrowserVisible(false);
    }
}

void VcdCaptionControls::PopupCciPopup() {
    m_language1->setEnabled(m_engine.IsChannel_1());
    m_language2->setEnabled(m_engine.IsChannel_2());
}

// setChecked does not emit triggered, so this cannot call itself, and a direct call updates the
// menu too.
void VcdCaptionControls::MenuCciLanguage1Click() {
    m_language1->setChecked(true);
    m_engine.SetChannel(1);
}

void VcdCaptionControls::MenuCciLanguage2Click() {
    m_language2->setChecked(true);
    m_engine.SetChannel(2);
}

// The engine is not told. CciCtrlCapDisplay reads the check mark, so Run keeps following the disc
// and captions can return once a language is chosen.
void VcdCaptionControls::MenuCciOffClick() {
    m_off->setChecked(true);
    CciCtrlCapErase();
}

void VcdCaptionControls::MenuCciFontClick() {
    QFont font(CaptionFont.name, CaptionFont.size);
    font.setBold(CaptionFont.bold);
    font.setItalic(CaptionFont.italic);
    font.setUnderline(CaptionFont.underline);
    font.setStrikeOut(CaptionFont.strike_out);
    QColor color = CaptionFont.color;
    bool ok = false;
    if (FontDialog) {
        ok = FontDialog(font, color);
    } else {
        // This dialog returns no colour, so the present one is kept.
        font = QFontDialog::getFont(&ok, font, m_video, "Font");
    }
    if (!ok) return;
    CaptionFont.name = font.family();
    // pointSize is -1 for a font sized in pixels; the old size then stays.
    CaptionFont.size = font.pointSize() > 0 ? font.pointSize() : CaptionFont.size;
    CaptionFont.color = color;
    CaptionFont.bold = font.bold();
    CaptionFont.italic = font.italic();
    CaptionFont.underline = font.underline();
    CaptionFont.strike_out = font.strikeOut();
    ApplyCaptionFont();
}

void VcdCaptionControls::ApplyCaptionFont() {
    QFont font(CaptionFont.name, CaptionFont.size);
    font.setBold(CaptionFont.bold);
    font.setItalic(CaptionFont.italic);
    font.setUnderline(CaptionFont.underline);
    font.setStrikeOut(CaptionFont.strike_out);
    for (QLabel* label : m_labels) {
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, CaptionFont.color);
        label->setPalette(palette);
    }
}

}  // namespace app
