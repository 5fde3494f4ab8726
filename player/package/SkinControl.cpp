/*
 * Routes Qt mouse events through two stages: the handlers run the control's own virtual hook
 * first, then emit the matching signal, so listeners see state the control has already updated.
 * The free functions size and draw single frames of an image strip.
 */
#include "SkinControl.h"

#include <QMouseEvent>
#include <QPainter>

QSize StripFrameSize(const QPixmap& strip, TDirection direction, int total) {
    if (strip.isNull() || total <= 0) return {};
    // The division drops a remainder: a strip 100 pixels wide with 3 frames gives frames of 33.
    return direction == TDirection::_Horizontal ? QSize(strip.width() / total, strip.height())
                                                : QSize(strip.width(), strip.height() / total);
}

void DrawStripFrame(QPainter& painter, const QPixmap& strip, TDirection direction, QSize frame_size, int frame) {
    // The whole strip is shifted back and the device's edge clips the rest; frame 2 at 20 pixels
    // wide starts at -40.
    const QPoint at = direction == TDirection::_Horizontal ? QPoint(-frame * frame_size.width(), 0)
                                                           : QPoint(0, -frame * frame_size.height());
    painter.drawPixmap(at, strip);
}

TSkinControl::TSkinControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

void TSkinControl::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    MouseDown(event->button(), pos);
    emit OnMouseDown(event->button(), event->buttons(), pos);
}

void TSkinControl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    MouseMove(pos);
    emit OnMouseMove(event->buttons(), pos);
}

void TSkinControl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    MouseUp(event->button(), pos);
    emit OnMouseUp(event->button(), event->buttons(), pos);
    // Comes after OnMouseUp; dragging off the control before releasing cancels the click.
    if (m_click_on_release && event->button() == Qt::LeftButton && rect().contains(pos)) emit OnClick();
}
