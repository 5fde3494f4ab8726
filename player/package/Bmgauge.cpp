/*
 * Paints a level by laying part of the full image over the empty one. The setters store level,
 * maximum and direction; FilledLength turns them into pixels, and paintEvent uses that length for
 * both the target and the source rectangle.
 */
#include "Bmgauge.h"

#include <QPainter>
#include <algorithm>

TBmGauge::TBmGauge(QWidget* parent) : TSkinControl(parent) { resize(60, 30); }

void TBmGauge::SetBitmap(const QPixmap& bitmap) {
    m_bitmap = bitmap;
    FitSize();
    update();
}

void TBmGauge::SetCurrentLevel(int level) {
    // Compared with the maximum now in force, so a larger range needs SetMaximumLevel first.
    if (level > m_maximum_level) return;
    m_current_level = level;
    repaint();
}

void TBmGauge::SetMaximumLevel(int level) { m_maximum_level = level; }

void TBmGauge::SetDirection(TDirection direction) {
    m_direction = direction;
    if (m_bitmap.isNull()) repaint();
    else FitSize();
}

void TBmGauge::FitSize() {
    if (m_bitmap.isNull()) return;
    if (m_direction == TDirection::_Horizontal) resize(m_bitmap.width(), m_bitmap.height() / 2);
    else resize(m_bitmap.width() / 2, m_bitmap.height());
}

int TBmGauge::FilledLength() const {
    const int length = m_direction == TDirection::_Horizontal ? width() : height();
    if (m_current_level <= 0 || m_maximum_level <= 0) return 0;
    // Level 50 of 100 on a 60 pixel gauge gives 30. The product is 64-bit so that it cannot
    // overflow int, and the minimum holds the fill to the gauge when the maximum was lowered below
    // the level.
    return static_cast<int>(std::min<long long>(length, 1LL * m_current_level * length / m_maximum_level));
}

void TBmGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width(), h = height(), filled = FilledLength();
    QRect target, source;
    if (m_direction == TDirection::_Horizontal) {
        target = QRect(0, 0, filled, h);
        source = QRect(0, h, filled, m_bitmap.height() - h);
    } else {
        target = QRect(0, h - filled, w, filled);
        source = QRect(w, h - filled, m_bitmap.width() - w, filled);
    }
    if (m_bitmap.isNull()) {
        painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        if (filled > 0) painter.fillRect(target, QColor(0x00, 0xFF, 0xFF));
        return;
    }
    painter.drawPixmap(0, 0, m_bitmap);
    if (filled > 0) painter.drawPixmap(target, m_bitmap, source);
}
