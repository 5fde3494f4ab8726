/*
 * Turns mouse presses into clicks and picks the strip frame that matches. A press shows the next
 * frame and, for a repeating button, creates a timer whose ticks emit further clicks; pointer
 * moves suspend and resume that timer. The release drops the timer and restores the resting frame
 * before its own click goes out.
 */
#include "Bmbutton.h"

#include <QPainter>
#include <algorithm>

TBmButton::TBmButton(QWidget* parent) : TSkinControl(parent) {
    SetClickOnRelease(false);
    resize(40, 40);
    setCursor(Qt::PointingHandCursor);
}

TBmButton::~TBmButton() = default;

void TBmButton::SetBitmap(const QPixmap& bitmap) {
    m_bitmap = bitmap;
    FitSize();
    update();
}

void TBmButton::SetDirection(TDirection direction) {
    m_direction = direction;
    FitSize();
    update();
}

void TBmButton::SetTotalFrames(int total) {
    m_total_frames = total;
    FitSize();
    update();
}

void TBmButton::SetCurrentFrame(int frame) {
    m_current_frame = frame;
    ShowFrame(frame);
}

void TBmButton::FitSize() {
    const QSize frame = StripFrameSize(m_bitmap, m_direction, m_total_frames);
    // An empty frame size leaves the control as it is.
    if (!frame.isEmpty() && frame != size()) resize(frame);
}

void TBmButton::ShowFrame(int frame) {
    m_shown_frame = frame;
    update();
}

void TBmButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bitmap.isNull()) {
        painter.fillRect(rect(), QColor(0xFF, 0xFF, 0x00));
        return;
    }
    DrawStripFrame(painter, m_bitmap, m_direction, StripFrameSize(m_bitmap, m_direction, m_total_frames),
                   m_shown_frame);
}

void TBmButton::MouseDown(Qt::MouseButton button, QPoint) {
    if (button != Qt::LeftButton) return;
    m_held = true;
    m_inside = true;
    // The cap keeps the frame within the strip: with a single frame, 0 + 1 becomes 0 and the press
    // changes nothing visible.
    ShowFrame(std::min(m_current_frame + 1, m_total_frames - 1));
    if (m_repeated) {
        m_repeat_timer = std::make_unique<QTimer>(this);
        m_repeat_timer->setObjectName("RepeatTimer");
        m_repeat_timer->setTimerType(Qt::PreciseTimer);  // never early
        connect(m_repeat_timer.get(), &QTimer::timeout, this, &TBmButton::RepeatTick);
        m_first_tick = true;
        m_repeat_timer->start(kFirstRepeatMs);
    }
}

void TBmButton::MouseMove(QPoint pos) {
    if (!m_held) return;
    const bool inside = pos.x() > 0 && pos.x() < width() && pos.y() > 0 && pos.y() < height();
    if (m_repeat_timer && inside != m_repeat_timer->isActive()) {
        // Starting again begins a full interval: leaving and returning before the first tick means
        // another 400 ms wait.
        if (inside) m_repeat_timer->start();
        else m_repeat_timer->stop();
    }
    if (inside == m_inside) return;
    m_inside = inside;
    ShowFrame(std::min(m_current_frame + (inside ? 1 : 0), m_total_frames - 1));
}

void TBmButton::MouseUp(Qt::MouseButton button, QPoint) {
    if (button != Qt::LeftButton) return;
    // The click handler may change the button; the held state goes first.
    const bool click = m_held && m_inside;
    m_held = false;
    m_inside = false;
    ShowFrame(m_current_frame);
    m_repeat_timer.reset();
    if (click) emit OnClick();
}

void TBmButton::RepeatTick() {
    if (m_first_tick) {
        // Changing the interval of a running timer restarts it, so the 400 ms delay applies to the
        // first tick and the repeat interval to those after it.
        m_repeat_timer->setInterval(m_repeat_interval);
        m_first_tick = false;
    }
    emit OnClick();
}
