/*
 * Maps a knob position of 0 to 1000 onto a pixel track and back. A left press either grabs the
 * knob, after which moves feed pointer positions back into it, or jumps it towards the press; the
 * release applies the last point and ends both modes. While either mode lasts, positions set by
 * the program are dropped. Painting and pressing recompute the track first, because it depends on
 * widget size, knob and margin.
 */
#include "Slider.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

TBitSlider::TBitSlider(QWidget* parent) : TSkinControl(parent) {
    resize(50, 30);
    m_track_end = QPoint(width(), height());
    m_knob_centre = QPoint(width() / 2, height() / 2);
}

void TBitSlider::SetBkgndBitmap(const QPixmap& bitmap) {
    if (bitmap.cacheKey() == m_bkgnd.cacheKey()) return;
    m_bkgnd = bitmap;
    // Resizing comes first because the track end below is taken from the widget's new size.
    if (!m_bkgnd.isNull()) resize(m_bkgnd.size());
    m_track_start = QPoint(m_margin, m_margin);
    m_track_end = QPoint(width() - m_margin, height() - m_margin);
    m_knob_centre = QPoint(width() / 2, height() / 2);
    m_last_mouse = QPoint(0, 0);
    update();
}

int TBitSlider::TrackLength(const QPixmap& knob, int margin) const {
    const int knob_length = knob.isNull() ? 0 : Along(QPoint(knob.width(), knob.height()));
    // A 200 pixel slider with a 20 pixel knob and margin 5 leaves 200 - 20 - 10 = 170.
    return Along(QPoint(width(), height())) - knob_length - 2 * margin;
}

void TBitSlider::SetKnobBitmap(const QPixmap& bitmap) {
    if (bitmap.cacheKey() == m_knob.cacheKey() || TrackLength(bitmap, m_margin) <= 0) return;
    m_knob = bitmap;
    TrackFromKnob();
    update();
}

void TBitSlider::SetDirection(TDirection direction) {
    if (direction == m_direction) return;
    m_direction = direction;
    update();
}

void TBitSlider::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) update();
    TSkinControl::changeEvent(event);
}

void TBitSlider::SetMargin(int margin) {
    if (margin == m_margin || margin < 0 || TrackLength(m_knob, margin) <= 0) return;
    m_margin = margin;
    update();
}

void TBitSlider::SetKnobPos(int pos) {
    if (m_dragging || m_jump != 0) return;
    PositionUpdate(pos);
}

void TBitSlider::TrackFromKnob() {
    if (m_knob.isNull()) return;
    const int half_w = m_knob.width() / 2, half_h = m_knob.height() / 2;
    m_track_start = QPoint(half_w + m_margin, half_h + m_margin);
    m_track_end = QPoint(width() - half_w - m_margin, height() - half_h - m_margin);
    m_knob_centre = QPoint(width() / 2, height() / 2);
}

QPoint TBitSlider::KnobPoint() const {
    const int start = Along(m_track_start), end = Along(m_track_end);
    int along;
    // With a track from 10 to 310, position 333 lands at 10 + 99 = 109; PositionFromPoint turns
    // 109 back into 330, so a round trip can lose a few units.
    if (m_knob_pos <= 0) along = start;
    else if (m_knob_pos >= kMaxPos) along = end;
    else along = start + m_knob_pos * (end - start) / kMaxPos;
    return m_direction == TDirection::_Horizontal ? QPoint(along, m_knob_centre.y()) : QPoint(m_knob_centre.x(), along);
}

int TBitSlider::PositionFromPoint(QPoint p) const {
    const int start = Along(m_track_start), end = Along(m_track_end), at = Along(p);
    if (end <= start) return 0;  // no track to move along
    if (at < start) return 0;
    if (at > end) return kMaxPos;
    return (at - start) * kMaxPos / (end - start);
}

void TBitSlider::PositionUpdate(int pos) {
    // A disabled slider also drops positions set through SetKnobPos, not just the user's.
    if (!isEnabled() || pos == m_knob_pos || pos < 0 || pos > kMaxPos) return;
    m_knob_pos = pos;
    update();
}

void TBitSlider::JumpStep() {
    const int pos = PositionFromPoint(m_last_mouse);
    const int towards = pos < m_knob_pos ? 1 : pos > m_knob_pos ? 2 : 0;
    // A press beside the knob but level with it along the track yields 0 here, which matches
    // neither direction, so the jump is dropped and the knob stays.
    if (towards != m_jump) {
        m_jump = 0;
        return;
    }
    PositionUpdate(std::clamp(pos, 0, kMaxPos));
}

void TBitSlider::MouseDown(Qt::MouseButton button, QPoint pos) {
    if (button != Qt::LeftButton || !isEnabled()) return;
    TrackFromKnob();
    const QPoint knob = KnobPoint();
    m_last_mouse = pos;
    if (std::abs(pos.x() - knob.x()) <= m_knob.width() / 2 && std::abs(pos.y() - knob.y()) <= m_knob.height() / 2) {
        m_dragging = true;
    } else {
        // Stays set after the jump until the release, which keeps SetKnobPos out meanwhile.
        m_jump = Along(pos) < Along(knob) ? 1 : 2;
        JumpStep();
    }
}

void TBitSlider::MouseMove(QPoint pos) {
    m_last_mouse = pos;
    if (m_dragging) PositionUpdate(PositionFromPoint(pos));
}

void TBitSlider::MouseUp(Qt::MouseButton button, QPoint pos) {
    if (button != Qt::LeftButton) return;
    m_last_mouse = pos;
    // Runs after a jump as well, so the knob ends at the release point even though moves in
    // between did not drag it.
    PositionUpdate(PositionFromPoint(pos));
    m_dragging = false;
    m_jump = 0;
}

void TBitSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bkgnd.isNull()) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        painter.drawPixmap(0, 0, m_bkgnd);
    }
    if (!isEnabled() || m_knob.isNull()) return;
    TrackFromKnob();
    const QPoint knob = KnobPoint();
    painter.drawPixmap(knob.x() - m_knob.width() / 2, knob.y() - m_knob.height() / 2, m_knob);
}
