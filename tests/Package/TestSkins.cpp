/*
 * Paints the bitmaps that the control tests load as skins, and captures widgets so that tests can
 * compare or save them. Each public painter makes an RGB32 image, lets the private drawing
 * functions fill it part by part, and returns it as a pixmap. StripSize and FrameRect share one
 * layout, used both to draw a strip and to cut a frame out again in Frame. Nothing is kept between
 * calls except constant tables, so the same arguments draw the same skin each time.
 */
#include "TestSkins.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace skins {
namespace {

// The index wraps after five colours, so state 5 takes the base colour of state 0. State must not
// be negative, as the remainder would be negative too.
QColor StateColour(int state) {
    static const QColor kColours[] = {QColor(0x3A, 0x42, 0x52), QColor(0x25, 0x63, 0xEB), QColor(0x2A, 0x2E, 0x36),
                                      QColor(0x0E, 0x9F, 0x6E), QColor(0x04, 0x78, 0x57)};
    return kColours[state % 5];
}

// Every shape is built around the box's centre from r, 22% of the shorter side, so an icon scales
// with its button.
void DrawIcon(QPainter& p, QRectF box, Icon icon, QColor colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const QPointF c = box.center();
    const qreal r = std::min(box.width(), box.height()) * 0.22;
    switch (icon) {
    case Icon::Play: {
        QPainterPath path;
        path.moveTo(c.x() - r * 0.7, c.y() - r);
        path.lineTo(c.x() + r, c.y());
        path.lineTo(c.x() - r * 0.7, c.y() + r);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Icon::Pause:
        // The bars run from -0.8 r to -0.25 r and from 0.25 r to 0.8 r, which leaves a gap of half
        // r around the centre.
        p.drawRoundedRect(QRectF(c.x() - r * 0.8, c.y() - r, r * 0.55, 2 * r), 1.5, 1.5);
        p.drawRoundedRect(QRectF(c.x() + r * 0.25, c.y() - r, r * 0.55, 2 * r), 1.5, 1.5);
        break;
    case Icon::Stop: p.drawRoundedRect(QRectF(c.x() - r * 0.85, c.y() - r * 0.85, 1.7 * r, 1.7 * r), 2, 2); break;
    case Icon::Repeat: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour, std::max<qreal>(2, r * 0.35), Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arc runs from 30 to 330 degrees and leaves an opening of 60 on the right. It is a
        // stroke, hence the pen in place of the brush.
        p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 30 * 16, 300 * 16);
        break;
    }
    }
}

// One button face: a rounded pill with a soft top light on the panel colour.
void DrawButtonFace(QPainter& p, QRect r, int state, Icon icon) {
    // The whole cell is filled first: a new QImage holds undefined pixels, and the pill below does
    // not reach the edges.
    p.fillRect(r, QColor(0x16, 0x19, 0x1F));
    const QColor base = StateColour(state);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, base.lighter(state == 2 ? 105 : 125));
    g.setColorAt(1, base);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(base.darker(150), 1));
    p.setBrush(g);
    // The half pixel puts the outline, one pixel wide, on pixel centres, where it stays sharp
    // under antialiasing.
    const QRectF face = QRectF(r).adjusted(2.5, 2.5, -2.5, -2.5);
    p.drawRoundedRect(face, face.height() * 0.3, face.height() * 0.3);
    const QColor ink = state == 2 ? QColor(0x6B, 0x72, 0x80) : QColor(0xF3, 0xF4, 0xF6);
    // In the two pressed states the icon moves one pixel right and down, so the button looks
    // pushed in.
    DrawIcon(p, face.translated(state == 1 || state == 4 ? 1 : 0, state == 1 || state == 4 ? 1 : 0), icon, ink);
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Frame 2 of a vertical strip of 44 x 32 frames starts at y = 64. The index is not checked against
// the strip's length.
QRect FrameRect(QSize frame, TDirection direction, int index) {
    return direction == TDirection::_Horizontal ? QRect(QPoint(index * frame.width(), 0), frame)
                                                : QRect(QPoint(0, index * frame.height()), frame);
}

QSize StripSize(QSize frame, TDirection direction, int frames) {
    return direction == TDirection::_Horizontal ? QSize(frame.width() * frames, frame.height())
                                                : QSize(frame.width(), frame.height() * frames);
}

// Paints all seven segments faint, then the lit ones over them. The digit indexes the table
// directly and must be 0 to 9.
void DrawDigit(QPainter& p, QRect r, int digit) {
    // Segments a..g of each digit.
    static const char* kSegments[] = {"abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg",
                                      "abcdfg"};
    p.fillRect(r, QColor(0x0B, 0x0F, 0x14));
    // A frame of 18 x 30 gives strokes t = 2.52 thick, columns at x 3.6 and 14.4, and rows at y
    // 3.6, 15 and 26.4.
    const qreal w = r.width(), h = r.height(), t = std::max<qreal>(2, w * 0.14);
    const qreal x0 = r.x() + w * 0.2, x1 = r.x() + w * 0.8, y0 = r.y() + h * 0.12, y1 = r.y() + h * 0.5,
                y2 = r.y() + h * 0.88;
    // Each bar is centred on its row or column and cut by t / 2 at both ends, so neighbours meet
    // at the corners without overlapping. The default case is g, the middle bar.
    auto segment = [&](char s) -> QRectF {
        switch (s) {
        case 'a': return {x0 + t / 2, y0 - t / 2, x1 - x0 - t, t};
        case 'b': return {x1 - t / 2, y0 + t / 2, t, y1 - y0 - t};
        case 'c': return {x1 - t / 2, y1 + t / 2, t, y2 - y1 - t};
        case 'd': return {x0 + t / 2, y2 - t / 2, x1 - x0 - t, t};
        case 'e': return {x0 - t / 2, y1 + t / 2, t, y2 - y1 - t};
        case 'f': return {x0 - t / 2, y0 + t / 2, t, y1 - y0 - t};
        default: return {x0 + t / 2, y1 - t / 2, x1 - x0 - t, t};
        }
    };
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (char s : std::string("abcdefg")) {  // unlit segments, faint
        p.setBrush(QColor(0x16, 0x2A, 0x2E));
        p.drawRoundedRect(segment(s), t / 2, t / 2);
    }
    for (const char* s = kSegments[digit]; *s; ++s) {
        p.setBrush(QColor(0x34, 0xD3, 0x99));
        p.drawRoundedRect(segment(*s), t / 2, t / 2);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
}

// The empty and the full image use the same bar geometry and differ only in colour, so a part of
// one lines up with the same part of the other.
void DrawGaugeImage(QPainter& p, QRect r, bool full, TDirection direction) {
    p.fillRect(r, QColor(0x16, 0x19, 0x1F));
    const bool across = direction == TDirection::_Horizontal;
    const int bars = 10, length = across ? r.width() : r.height();
    for (int i = 0; i < bars; ++i) {
        // Multiplying before dividing spreads any remainder over the bars. At length 120, bar 0
        // covers pixels 1 to 10 and bar 1 starts at 13, which leaves a gap of 2.
        const int from = i * length / bars, to = (i + 1) * length / bars - 2;
        // Vertical bars are measured up from the bottom edge, so bar 0 is the lowest and the red
        // ones end up on top.
        QRect bar = across ? QRect(r.x() + from + 1, r.y() + 3, to - from, r.height() - 6)
                           : QRect(r.x() + 3, r.bottom() - to, r.width() - 6, to - from);
        QColor c = QColor(0x2A, 0x2F, 0x38);
        if (full) c = i < 6 ? QColor(0x22, 0xC5, 0x5E) : i < 8 ? QColor(0xEA, 0xB3, 0x08) : QColor(0xEF, 0x44, 0x44);
        p.fillRect(bar, c);
    }
}

}  // namespace

QPixmap ButtonStrip(int frames, QSize frame, TDirection direction, Icon icon) {
    QImage strip(StripSize(frame, direction, frames), QImage::Format_RGB32);
    QPainter p(&strip);
    // The frame index is also the state, so the order of the frames decides which look a control
    // shows.
    for (int i = 0; i < frames; ++i) DrawButtonFace(p, FrameRect(frame, direction, i), i, icon);
    p.end();
    return QPixmap::fromImage(strip);
}

QPixmap DigitStrip(QSize frame, TDirection direction) {
    QImage strip(StripSize(frame, direction, 10), QImage::Format_RGB32);
    QPainter p(&strip);
    // Frame i shows digit i, so a test can pass a digit as the frame number.
    for (int i = 0; i < 10; ++i) DrawDigit(p, FrameRect(frame, direction, i), i);
    p.end();
    return QPixmap::fromImage(strip);
}

QPixmap GaugeBitmap(QSize size, TDirection direction) {
    const bool across = direction == TDirection::_Horizontal;
    // The bitmap doubles across the gauge's direction: a horizontal gauge of 120 x 18 needs 120 x
    // 36, with the empty image in the top half.
    QImage bitmap(across ? QSize(size.width(), 2 * size.height()) : QSize(2 * size.width(), size.height()),
                  QImage::Format_RGB32);
    QPainter p(&bitmap);
    DrawGaugeImage(p, QRect(QPoint(0, 0), size), false, direction);
    DrawGaugeImage(p, QRect(across ? QPoint(0, size.height()) : QPoint(size.width(), 0), size), true, direction);
    p.end();
    return QPixmap::fromImage(bitmap);
}

QPixmap SliderBackground(QSize size) {
    QImage bitmap(size, QImage::Format_RGB32);
    bitmap.fill(QColor(0x16, 0x19, 0x1F));
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF groove(6, size.height() / 2.0 - 3, size.width() - 12, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2A, 0x2F, 0x38));
    p.drawRoundedRect(groove, 3, 3);
    p.end();
    return QPixmap::fromImage(bitmap);
}

// Tests look for this exact pixel value, so no other part of the slider's skin may use it.
QRgb KnobMarker() { return qRgb(0xFF, 0x7A, 0x1A); }

QPixmap SliderKnob(QSize size) {
    QImage knob(size, QImage::Format_RGB32);
    knob.fill(QColor(0x16, 0x19, 0x1F));
    QPainter p(&knob);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(size.width() * 0.4, size.height() * 0.35), size.width() * 0.7);
    g.setColorAt(0, QColor(0xF9, 0xFA, 0xFB));
    g.setColorAt(1, QColor(0xB8, 0xBE, 0xC8));
    p.setPen(QPen(QColor(0x0B, 0x0F, 0x14), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    // Smoothing goes off before the dot is drawn, as blended edge pixels would no longer equal
    // KnobMarker().
    p.setRenderHint(QPainter::Antialiasing, false);
    // An accent dot, whose centre pixel marks the knob's centre.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(KnobMarker()));
    // For a 20 x 20 knob the dot covers pixels 9 to 11 both ways, so its centre is (10, 10). A
    // search that meets the dot's top left pixel first adds 1 to each coordinate.
    p.drawRect(size.width() / 2 - 1, size.height() / 2 - 1, 3, 3);
    p.end();
    return QPixmap::fromImage(knob);
}

QImage Shown(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

QImage Frame(const QPixmap& strip, TDirection direction, int frames, int index) {
    const QSize frame = StripFrameSize(strip, direction, frames);
    return strip.toImage().copy(FrameRect(frame, direction, index)).convertToFormat(QImage::Format_RGB32);
}

// Both sides are converted because QImage counts images of different formats as unequal even when
// their colours match.
bool Same(const QImage& a, const QImage& b) {
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// mkpath creates missing parent folders and accepts a folder that is already there. An existing
// picture of the same name is overwritten.
void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOTS", QDir::tempPath() + "/orvex-screenshots");
    QDir().mkpath(folder);
    widget.grab().save(folder + "/" + name + ".png");
}

}  // namespace skins
