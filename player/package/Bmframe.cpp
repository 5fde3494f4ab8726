/*
 * Keeps a strip bitmap and its layout, fits the control to one frame when either changes, and
 * paints the current frame, or a plain cyan area while there is no bitmap.
 */
#include "Bmframe.h"

#include <QPainter>

TBmFrame::TBmFrame(QWidget* parent) : TSkinControl(parent) { resize(40, 40); }

void TBmFrame::SetBitmap(const QPixmap& bitmap) {
    m_bitmap = bitmap;
    FitSize();
    update();
}

void TBmFrame::SetTotalFrames(int total) {
    m_total_frames = total;
    FitSize();
    update();
}

void TBmFrame::SetDirection(TDirection direction) {
    m_direction = direction;
    FitSize();
    update();
}

void TBmFrame::SetCurrentFrame(int frame) {
    m_current_frame = frame;
    // Unlike update(), this paints before returning, so quick successive frames are not merged
    // into one paint.
    repaint();
}

void TBmFrame::FitSize() {
    const QSize frame = StripFrameSize(m_bitmap, m_direction, m_total_frames);
    if (!frame.isEmpty() && frame != size()) resize(frame);
}

void TBmFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bitmap.isNull()) {
        painter.fillRect(rect(), QColor(0x00, 0xFF, 0xFF));
        return;
    }
    DrawStripFrame(painter, m_bitmap, m_direction, StripFrameSize(m_bitmap, m_direction, m_total_frames),
                   m_current_frame);
}
