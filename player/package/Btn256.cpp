/*
 * Maps the button's logical state to one of the strip's images and paints it. Checked and enabled
 * changes go through RefreshState, mouse events go straight to SetState, and SetState replaces a
 * state the strip has no image for. The resulting m_state is the index paintEvent uses to cut the
 * image from the strip. A click is emitted on release inside, after the resting look is back.
 */
#include "Btn256.h"

#include <QEvent>
#include <QPainter>

TBit256Btn::TBit256Btn(QWidget* parent) : TSkinControl(parent) {
    SetClickOnRelease(false);
    resize(50, 30);
}

void TBit256Btn::SetBitmap(const QPixmap& bitmap) {
    // Copies of a pixmap share the cache key, so setting the same picture again costs no resize or
    // repaint.
    if (bitmap.cacheKey() == m_bitmap.cacheKey()) return;
    m_bitmap = bitmap;
    FitToImage();
    update();
}

void TBit256Btn::FitToImage() {
    if (!m_auto_size || m_bitmap.isNull()) return;
    const bool across = m_direction == TDirection::_Horizontal;
    // The divisor starts at 3 and SetNumImage keeps it within 2 to 5, so it is never zero. A 150
    // pixel strip of 3 images gives 50.
    const int image = (across ? m_bitmap.width() : m_bitmap.height()) / m_num_image;
    const QSize one = across ? QSize(image, m_bitmap.height()) : QSize(m_bitmap.width(), image);
    if (one != size()) resize(one);
}

void TBit256Btn::SetNumImage(int count) {
    if (count == m_num_image || count < 2 || count > 5) return;
    m_num_image = count;
    FitToImage();
    update();
}

void TBit256Btn::SetAutoSize(bool on) {
    if (on == m_auto_size) return;
    m_auto_size = on;
    FitToImage();
    update();
}

void TBit256Btn::SetDirection(TDirection direction) {
    if (direction == m_direction) return;
    m_direction = direction;
    FitToImage();
    update();
}

void TBit256Btn::SetChecked(bool on) {
    m_checked = on;
    RefreshState();
}

void TBit256Btn::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) RefreshState();
    TSkinControl::changeEvent(event);
}

void TBit256Btn::RefreshState() {
    if (isEnabled()) SetState(m_checked ? kCheckedUp : kUp);
    else SetState(kDisabled);
}

// Disabled needs a third image and checked up a fourth, else both show as up; checked down needs a
// fifth, else it shows as down. Up and down need no check, as a strip has at least two images.
void TBit256Btn::SetState(int state) {
    switch (state) {
    case kUp:
    case kDown: m_state = state; break;
    case kDisabled: m_state = m_num_image > 2 ? kDisabled : kUp; break;
    case kCheckedUp: m_state = m_num_image > 3 ? kCheckedUp : kUp; break;
    case kCheckedDown: m_state = m_num_image > 4 ? kCheckedDown : kDown; break;
    default: break;
    }
    repaint();
}

void TBit256Btn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bitmap.isNull() || m_bitmap.height() == 0) {
        const QRect r = rect();
        painter.setPen(Qt::black);
        painter.setBrush(palette().button());
        // A one pixel outline from drawRect reaches one pixel beyond the rectangle's width and
        // height, hence the shrink by 1.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect inner = r.adjusted(1, 1, -1, -1);
        painter.setPen(palette().light().color());
        painter.drawLine(inner.topLeft(), inner.topRight());
        painter.drawLine(inner.topLeft(), inner.bottomLeft());
        painter.setPen(palette().dark().color());
        painter.drawLine(inner.bottomLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomRight());
        return;
    }
    const bool across = m_direction == TDirection::_Horizontal;
    const int image = (across ? m_bitmap.width() : m_bitmap.height()) / m_num_image;
    const QPoint source = across ? QPoint(m_state * image, 0) : QPoint(0, m_state * image);
    painter.drawPixmap(QPoint(0, 0), m_bitmap, QRect(source, size()));
}

void TBit256Btn::MouseDown(Qt::MouseButton button, QPoint) {
    if (button == Qt::RightButton || !isEnabled() || m_pressed) return;
    m_pressed = true;
    SetState(m_checked ? kCheckedDown : kDown);
}

void TBit256Btn::MouseMove(QPoint pos) {
    if (!m_pressed || !isEnabled()) return;
    const bool outside = pos.x() < 0 || pos.x() > width() || pos.y() < 0 || pos.y() > height();
    if (outside) SetState(m_checked ? kCheckedUp : kUp);
    else SetState(m_checked ? kCheckedDown : kDown);
}

void TBit256Btn::MouseUp(Qt::MouseButton, QPoint pos) {
    if (!m_pressed) return;
    const bool inside = pos.x() >= 0 && pos.x() < width() && pos.y() >= 0 && pos.y() <= height();
    m_pressed = false;
    SetState(m_checked ? kCheckedUp : kUp);
    if (inside) emit OnClick();
}
