/*
 * Paints the parts of a skin with QPainter: symbols, keys, seven-segment digits, a logo and the
 * panel behind them. PaintPanel makes and returns its own image, while the other public functions
 * draw on the caller's painter. PaintKey picks colours from the key's state, then passes its
 * content to PaintText or PaintSymbol. Shapes are laid over one another from back to front, so the
 * order of the drawing calls is part of the picture. PaintText leaves its font and pen set on the
 * painter; the symbol, key, digit and logo functions save and restore the painter's state around
 * their work.
 */
#include "Art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace skingen {
namespace {

// Blends each channel linearly, alpha included: t = 0 gives a and t = 1 gives b.
QColor Mix(QColor a, QColor b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

QColor WithAlpha(QColor c, qreal alpha) {
    c.setAlphaF(alpha);
    return c;
}

// Callers pass the panel's top colour to choose between two sets of shadow and highlight
// strengths, so one threshold decides the look of a whole style.
bool IsLight(QColor c) { return c.lightnessF() > 0.6; }

QPainterPath Rounded(QRectF r, qreal radius) {
    QPainterPath path;
    // Held to half the shorter side, so a large radius gives a pill shape: a 40 x 10 box with
    // radius 8 gets 5.
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A recessed area: darker fill, shadow along the top, light along the bottom.
void PaintGroove(QPainter& p, QRectF r, qreal radius, QColor fill, const Style& style) {
    p.setPen(Qt::NoPen);
    // The highlight is the same shape one pixel lower. The fill drawn next covers all of it but a
    // sliver along the bottom, so it has to come first.
    p.setBrush(WithAlpha(Qt::white, IsLight(style.panel_top) ? 0.7 : 0.06));
    p.drawPath(Rounded(r.translated(0, 1), radius));
    p.setBrush(fill);
    p.drawPath(Rounded(r, radius));
    // The gradient spans only the top 5 pixels; below that its last colour, fully transparent,
    // carries on and leaves the fill unchanged.
    QLinearGradient shade(r.topLeft(), r.topLeft() + QPointF(0, 5));
    shade.setColorAt(0, WithAlpha(Qt::black, IsLight(style.panel_top) ? 0.12 : 0.35));
    shade.setColorAt(1, WithAlpha(Qt::black, 0));
    p.setBrush(shade);
    p.drawPath(Rounded(r, radius));
    p.setPen(QPen(WithAlpha(style.panel_edge, 0.8), 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen straddles its path, so insetting by half a pixel puts the line on whole
    // pixels inside the area.
    p.drawPath(Rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), radius));
}

// Segments a-g of a seven-segment digit, in a box of w x h.
QPainterPath Segment(int index, qreal w, qreal h, qreal t) {
    const qreal g = t * 0.18;  // gap between segments
    const qreal half = t / 2;
    // A long hexagon centred on y, t thick, with pointed ends. The points stop g short of the
    // corner where the segments' centre lines meet, which leaves a gap to the neighbours.
    auto horizontal = [&](qreal y) {
        QPainterPath path;
        path.moveTo(half + g, y);
        path.lineTo(t + g, y - half);
        path.lineTo(w - t - g, y - half);
        path.lineTo(w - half - g, y);
        path.lineTo(w - t - g, y + half);
        path.lineTo(t + g, y + half);
        path.closeSubpath();
        return path;
    };
    // The same hexagon upright, centred on x, with its points g inside y0 and y1.
    auto vertical = [&](qreal x, qreal y0, qreal y1) {
        QPainterPath path;
        path.moveTo(x, y0 + g);
        path.lineTo(x + half, y0 + half + g);
        path.lineTo(x + half, y1 - half - g);
        path.lineTo(x, y1 - g);
        path.lineTo(x - half, y1 - half - g);
        path.lineTo(x - half, y0 + half + g);
        path.closeSubpath();
        return path;
    };
    // The outer segments' centre lines lie half a thickness inside the box, so their strokes stay
    // within it. Segments run clockwise from the top as 0 to 5, and the middle one is last.
    const qreal mid = h / 2;
    switch (index) {
    case 0: return horizontal(half);
    case 1: return vertical(w - half, half, mid);
    case 2: return vertical(w - half, mid, h - half);
    case 3: return horizontal(h - half);
    case 4: return vertical(half, mid, h - half);
    case 5: return vertical(half, half, mid);
    default: return horizontal(mid);
    }
}

constexpr unsigned char kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// The base lies height behind the tip, on the side away from the pointing direction, and is twice
// half_base long. The current pen and brush are used.
QPainterPath Triangle(QPointF tip, qreal height, qreal half_base, bool pointing_right) {
    const qreal dir = pointing_right ? 1 : -1;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(tip.x() - dir * height, tip.y() - half_base);
    path.lineTo(tip.x() - dir * height, tip.y() + half_base);
    path.closeSubpath();
    return path;
}

void Bar(QPainter& p, QRectF r) { p.drawRoundedRect(r, r.width() / 3, r.width() / 3); }

// Coordinates are fractions of s around c, with the flat front at 0.05 s left of c so that waves
// or signs fit on the right. The pen and brush stay changed afterwards, so callers set their own
// before drawing more.
void Speaker(QPainter& p, QPointF c, qreal s, QColor colour) {
    QPainterPath body;
    body.moveTo(c.x() - 0.50 * s, c.y() - 0.18 * s);
    body.lineTo(c.x() - 0.30 * s, c.y() - 0.18 * s);
    body.lineTo(c.x() - 0.05 * s, c.y() - 0.42 * s);
    body.lineTo(c.x() - 0.05 * s, c.y() + 0.42 * s);
    body.lineTo(c.x() - 0.30 * s, c.y() + 0.18 * s);
    body.lineTo(c.x() - 0.50 * s, c.y() + 0.18 * s);
    body.closeSubpath();
    // An outline in the fill's colour with round joins softens the corners.
    p.setPen(QPen(colour, s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPath(body);
}

}  // namespace

void PaintText(QPainter& p, QRectF box, const QString& text, QColor colour, int pixel_size, bool bold, bool left,
               qreal spacing) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    // The spacing is in pixels added after each letter; zero leaves the font's own spacing.
    if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, (left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, text);
}

// Draws the symbol about the centre of box, scaled by s; box itself only matters to the symbols
// that are text. Filled shapes use the pen and brush set up here, and stroked ones switch to the
// stroke pen.
void PaintSymbol(QPainter& p, QRectF box, Symbol symbol, QColor colour, qreal s) {
    const QPointF c = box.center();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The width grows with s but has a floor, so small symbols stay visible: s = 20 gives 2.6, s =
    // 10 gives 1.6 instead of 1.3.
    const QPen stroke(colour, std::max<qreal>(1.6, s * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const qreal h = s * 0.5;  // half height of the symbol
    switch (symbol) {
    case Symbol::None: break;
    // The triangle reaches from 0.75 h left of the centre to 0.95 h right of it.
    case Symbol::Play: p.drawPath(Triangle(c + QPointF(h * 0.95, 0), h * 1.7, h, true)); break;
    case Symbol::Pause:
        Bar(p, QRectF(c.x() - h * 0.75, c.y() - h, h * 0.5, 2 * h));
        Bar(p, QRectF(c.x() + h * 0.25, c.y() - h, h * 0.5, 2 * h));
        break;
    case Symbol::Stop: p.drawRoundedRect(QRectF(c.x() - h * 0.85, c.y() - h * 0.85, 1.7 * h, 1.7 * h), h * 0.2, h * 0.2); break;
    case Symbol::ForwardScan:
        // The first triangle spans -1.0 h to 0.1 h and the second 0 to 1.1 h, so the first tip
        // runs slightly into the second base and the two join.
        p.drawPath(Triangle(c + QPointF(h * 0.1, 0), h * 1.1, h * 0.8, true));
        p.drawPath(Triangle(c + QPointF(h * 1.1, 0), h * 1.1, h * 0.8, true));
        break;
    case Symbol::BackwardScan:
        p.drawPath(Triangle(c - QPointF(h * 0.1, 0), h * 1.1, h * 0.8, false));
        p.drawPath(Triangle(c - QPointF(h * 1.1, 0), h * 1.1, h * 0.8, false));
        break;
    case Symbol::Next:
        // The tip ends at 0.55 h and the bar starts at 0.6 h, leaving a thin gap. Previous uses
        // the mirrored numbers, so change both together.
        p.drawPath(Triangle(c + QPointF(h * 0.55, 0), h * 1.3, h * 0.85, true));
        Bar(p, QRectF(c.x() + h * 0.6, c.y() - h * 0.85, h * 0.32, h * 1.7));
        break;
    case Symbol::Previous:
        p.drawPath(Triangle(c - QPointF(h * 0.55, 0), h * 1.3, h * 0.85, false));
        Bar(p, QRectF(c.x() - h * 0.92, c.y() - h * 0.85, h * 0.32, h * 1.7));
        break;
    case Symbol::SlowForward:
        // A play triangle behind a bar: one step at a time.
        Bar(p, QRectF(c.x() - h * 0.95, c.y() - h * 0.85, h * 0.32, h * 1.7));
        p.drawPath(Triangle(c + QPointF(h * 0.95, 0), h * 1.35, h * 0.85, true));
        break;
    case Symbol::Eject: {
        QPainterPath roof;
        roof.moveTo(c.x(), c.y() - h);
        roof.lineTo(c.x() + h, c.y() + h * 0.15);
        roof.lineTo(c.x() - h, c.y() + h * 0.15);
        roof.closeSubpath();
        p.drawPath(roof);
        p.drawRoundedRect(QRectF(c.x() - h, c.y() + h * 0.45, 2 * h, h * 0.4), h * 0.12, h * 0.12);
        break;
    }
    case Symbol::VolumeDown:
    case Symbol::VolumeUp:
        Speaker(p, c - QPointF(h * 0.35, 0), s, colour);
        p.setPen(stroke);
        // The minus runs from 0.45 h to 1.15 h; its middle, 0.8 h, is where the plus sign's
        // upright crosses it.
        p.drawLine(QPointF(c.x() + h * 0.45, c.y()), QPointF(c.x() + h * 1.15, c.y()));
        if (symbol == Symbol::VolumeUp) p.drawLine(QPointF(c.x() + h * 0.8, c.y() - h * 0.35), QPointF(c.x() + h * 0.8, c.y() + h * 0.35));
        break;
    case Symbol::Speaker:
    case Symbol::SpeakerMuted:
        Speaker(p, c - QPointF(h * 0.3, 0), s, colour);
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        if (symbol == Symbol::Speaker) {
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // Starting at -45 and sweeping 90 centres each wave on the right.
            p.drawArc(QRectF(c.x() - h * 0.55, c.y() - h * 0.55, h * 1.1, h * 1.1), -45 * 16, 90 * 16);
            p.drawArc(QRectF(c.x() - h * 0.95, c.y() - h * 0.95, h * 1.9, h * 1.9), -45 * 16, 90 * 16);
        } else {
            p.drawLine(QPointF(c.x() + h * 0.35, c.y() - h * 0.4), QPointF(c.x() + h * 1.05, c.y() + h * 0.4));
            p.drawLine(QPointF(c.x() + h * 0.35, c.y() + h * 0.4), QPointF(c.x() + h * 1.05, c.y() - h * 0.4));
        }
        break;
    case Symbol::Help: PaintText(p, box, QStringLiteral("?"), colour, static_cast<int>(s * 1.15), true); break;
    case Symbol::Config: {
        // A gear: teeth around a ring.
        QPainterPath gear;
        const int teeth = 8;
        for (int i = 0; i < teeth * 2; ++i) {
            // Sixteen steps of 22.5 degrees go once round, even ones at the outer radius and odd
            // ones at 0.72 h. Each adds both its corners, so the jump between radii forms a
            // tooth's side. Step 0 runs from -11.25 to 11.25 degrees.
            const qreal a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
            const qreal r = i % 2 == 0 ? h : h * 0.72;
            const QPointF p0 = c + QPointF(std::cos(a0) * r, std::sin(a0) * r);
            const QPointF p1 = c + QPointF(std::cos(a1) * r, std::sin(a1) * r);
            if (i == 0) gear.moveTo(p0); else gear.lineTo(p0);
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(c, h * 0.32, h * 0.32);
        // The hole is cut out of the path, not painted over, so whatever lies beneath shows
        // through.
        p.drawPath(gear.subtracted(hole));
        break;
    }
    case Symbol::Minimize: p.drawRoundedRect(QRectF(c.x() - h * 0.8, c.y() + h * 0.2, h * 1.6, h * 0.28), h * 0.1, h * 0.1); break;
    case Symbol::Power:
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        // Sweeping clockwise from 60 degrees by 300 ends at 120, which leaves a 60-degree opening
        // at the top for the upright line.
        p.drawArc(QRectF(c.x() - h * 0.8, c.y() - h * 0.7, h * 1.6, h * 1.6), 60 * 16, -300 * 16);
        p.drawLine(QPointF(c.x(), c.y() - h * 0.95), QPointF(c.x(), c.y() - h * 0.05));
        break;
    case Symbol::Up:
    case Symbol::Down:
    case Symbol::Left:
    case Symbol::Right: {
        // The chevron is defined pointing up around the origin. Angles turn clockwise because y
        // grows downwards, so 90 points right.
        const qreal angle = symbol == Symbol::Up ? 0 : symbol == Symbol::Right ? 90 : symbol == Symbol::Down ? 180 : 270;
        QTransform turn;
        // Points go through the last call first: they are rotated about the origin and then moved
        // to the centre.
        turn.translate(c.x(), c.y());
        turn.rotate(angle);
        QPainterPath chevron;
        chevron.moveTo(-h * 0.7, h * 0.3);
        chevron.lineTo(0, -h * 0.4);
        chevron.lineTo(h * 0.7, h * 0.3);
        p.setPen(stroke);
        p.setBrush(Qt::NoBrush);
        p.drawPath(turn.map(chevron));
        break;
    }
    case Symbol::Select: PaintText(p, box, QStringLiteral("OK"), colour, static_cast<int>(s * 0.8), true); break;
    case Symbol::Repeat: {
        p.setPen(QPen(colour, std::max<qreal>(1.2, s * 0.12), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - h, c.y() - h * 0.8, 2 * h, 1.6 * h), 30 * 16, 300 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The arrow head sits at the arc's 30-degree end, about (0.87 h, -0.4 h) from the centre.
        // The arc is an ellipse 0.8 h high, hence the factor on y, which is negative because up is
        // negative.
        const QPointF end = c + QPointF(h * std::cos(M_PI / 6), -h * 0.8 * std::sin(M_PI / 6));
        QPainterPath head;
        head.moveTo(end + QPointF(h * 0.45, 0));
        head.lineTo(end + QPointF(-h * 0.2, -h * 0.45));
        head.lineTo(end + QPointF(-h * 0.2, h * 0.4));
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    }
    p.restore();
}

void PaintKey(QPainter& p, QRectF box, const Style& style, KeyState state, Symbol symbol, const QString& label) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The larger margin at the bottom leaves room for the shadow, which is drawn 1.2 pixels lower
    // than the face.
    QRectF face = box.adjusted(1, 1, -1, -2);
    // Only keys without a label become circles; a label needs the full width. The square takes the
    // shorter side, centred across but kept at the top of the face.
    if (style.round_keys && label.isEmpty()) {
        const qreal side = std::min(face.width(), face.height());
        face = QRectF(face.center().x() - side / 2, face.top(), side, side);
    }
    const qreal radius = style.round_keys && label.isEmpty() ? face.height() / 2 : std::min(style.radius, face.height() / 2);
    const bool pressed = state == KeyState::Pressed || state == KeyState::OnPressed;
    const bool light = IsLight(style.panel_top);

    // Shadow below a raised key; none when pressed in.
    if (!pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(WithAlpha(Qt::black, light ? 0.16 : 0.45));
        p.drawPath(Rounded(face.translated(0, 1.2), radius));
    }
    QColor top = style.face_top, bottom = style.face_bottom;
    if (pressed) {
        // Both pressed states fill with the accent. Larger factors give darker colours, so a key
        // that is on looks deeper when pressed than one that is off.
        top = style.accent.darker(state == KeyState::OnPressed ? 125 : 110);
        bottom = style.accent.darker(state == KeyState::OnPressed ? 140 : 122);
    } else if (state == KeyState::Disabled) {
        // Moves the face 45 percent of the way to the groove colour, so a disabled key stands out
        // less from its surroundings.
        top = Mix(style.face_top, style.groove, 0.45);
        bottom = Mix(style.face_bottom, style.groove, 0.45);
    }
    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(WithAlpha(style.panel_edge, light ? 0.55 : 0.9), 1));
    p.drawPath(Rounded(face.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    if (!pressed && state != KeyState::Disabled) {
        // A hairline of light along the top edge.
        p.setPen(QPen(WithAlpha(Qt::white, light ? 0.9 : 0.10), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Rounded(face.adjusted(1.5, 1.5, -1.5, -1.5), std::max<qreal>(radius - 1, 0)));
    }
    QColor ink = style.icon;
    if (pressed) ink = style.accent_icon;
    if (state == KeyState::Disabled) ink = style.disabled_icon;
    // OnPressed does not come here: it keeps the accent fill and the accent_icon ink chosen above.
    if (state == KeyState::On) {
        // "On" keeps the face and lights its ring and symbol.
        const QColor lit = symbol == Symbol::SpeakerMuted ? style.warning : style.accent;
        p.setPen(QPen(lit, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Rounded(face.adjusted(1.3, 1.3, -1.3, -1.3), std::max<qreal>(radius - 1, 0)));
        ink = lit;
    }
    // The content sinks with a pressed key while the face stays where it is.
    const QRectF content = face.translated(0, pressed ? 0.8 : 0);
    if (!label.isEmpty()) {
        // The fraction is cut off before clamping: a face 24 high gives 10.8, so 10. Very low or
        // tall keys stop at 9 and 13 pixels.
        const int size = std::clamp(static_cast<int>(face.height() * 0.45), 9, 13);
        PaintText(p, content, label, ink, size, true, false, 0.4);
    } else {
        PaintSymbol(p, content, symbol, ink, std::min(face.height(), face.width()) * 0.46);
    }
    p.restore();
}

// All seven segments are drawn each time, the unlit ones in the ghost colour. A negative digit
// lights none, which gives a blank place; otherwise digit indexes the table and must be 0 to 9.
void PaintDigit(QPainter& p, QRectF box, int digit, const Style& style) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = box.adjusted(box.width() * 0.1, box.height() * 0.06, -box.width() * 0.1, -box.height() * 0.06);
    // Segments are a fifth of the digit's width thick, but at least 1.6 pixels.
    const qreal t = std::max<qreal>(1.6, r.width() * 0.2);
    QTransform place;
    place.translate(r.x(), r.y());
    if (style.slanted_digits) {
        // Points are narrowed first, then sheared, then shifted. The shear moves lower points
        // left, and the shift spreads the lean over both sides: at height 40 the top ends up 2.4
        // to the right and the bottom 1.6 to the left.
        place.translate(r.height() * 0.06, 0);
        place.shear(-0.1, 0);
        place.scale(0.94, 1);
    }
    p.setPen(Qt::NoPen);
    for (int s = 0; s < 7; ++s) {
        // Bit s of the digit's byte tells whether segment s is lit, using the numbering of
        // Segment.
        const bool lit = digit >= 0 && (kDigitSegments[digit] >> s & 1);
        p.setBrush(lit ? style.lcd_on : style.lcd_ghost);
        p.drawPath(place.map(Segment(s, r.width(), r.height(), t)));
    }
    p.restore();
}

// Draws one frame of the logo: progress from 0 to 1 uncovers the word, and turn is the angle in
// degrees where the disc's highlight starts.
void PaintLogo(QPainter& p, QRectF box, const Style& style, qreal progress, qreal turn) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = box.height() - 6;
    const QPointF c(box.x() + 3 + d / 2, box.center().y());
    // The disc: a ring of colour with a turning highlight and a hole.
    QRadialGradient disc(c, d / 2);
    disc.setColorAt(0, style.accent.lighter(140));
    disc.setColorAt(1, style.accent.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(c, d / 2, d / 2);
    QPainterPath shine;
    shine.moveTo(c);
    // Unlike drawArc, arcTo takes whole degrees. Starting from the centre, the 50-degree arc
    // closes into a wedge.
    shine.arcTo(QRectF(c.x() - d / 2, c.y() - d / 2, d, d), turn, 50);
    shine.closeSubpath();
    p.setBrush(WithAlpha(Qt::white, 0.35));
    p.drawPath(shine);
    // The hole is a dot in the panel's top colour, so it blends in only where the logo lies on a
    // similar background.
    p.setBrush(style.panel_top);
    p.drawEllipse(c, d * 0.14, d * 0.14);
    // The word mark, revealed from the left.
    const QRectF word(c.x() + d / 2 + 7, box.y(), box.right() - c.x() - d / 2 - 7, box.height());
    // Only the clip grows with progress. The text is laid out in the full box each time, so the
    // letters stay in place as they appear.
    p.setClipRect(QRectF(word.x(), word.y(), word.width() * progress, word.height()));
    PaintText(p, word, QStringLiteral("ORVEX"), style.icon, static_cast<int>(box.height() * 0.55), true, true, 2.5);
    p.restore();
}

QImage PaintPanel(const Style& style, const PanelPlan& plan) {
    QImage image(plan.panel, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before painting starts.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(plan.panel));
    QLinearGradient body(all.topLeft(), all.bottomLeft());
    body.setColorAt(0, style.panel_top);
    body.setColorAt(1, style.panel_bottom);
    p.fillRect(all, body);
    const bool light = IsLight(style.panel_top);
    // Frame: dark outer line, a light line inside it.
    p.setPen(QPen(style.panel_edge, 1));
    p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(WithAlpha(Qt::white, light ? 0.8 : 0.08), 1));
    p.drawLine(QPointF(1, 1.5), QPointF(all.right() - 1, 1.5));
    // The top bar's divider.
    const qreal divider = plan.top_bar.bottom() + 0.5;
    p.setPen(QPen(WithAlpha(Qt::black, light ? 0.10 : 0.35), 1));
    p.drawLine(QPointF(12, divider), QPointF(all.right() - 12, divider));
    p.setPen(QPen(WithAlpha(Qt::white, light ? 0.7 : 0.05), 1));
    p.drawLine(QPointF(12, divider + 1), QPointF(all.right() - 12, divider + 1));

    PaintGroove(p, QRectF(plan.lcd), style.lcd_radius, style.lcd, style);
    // The display keeps a flat centre, so the LED controls match it.
    const QRectF lcd(plan.lcd);
    // The colons and the caption take their places from the plan's controls, so they follow when
    // those are moved. The tens-of-minutes digit also sets the height of the dots in both colons.
    const QRect digits = plan.controls.at("LedMinute10");
    const QRect hours = plan.controls.at("LedHour01");
    const QRect seconds = plan.controls.at("LedSecond10");
    const QRect minutes = plan.controls.at("LedMinute01");
    auto colon = [&](qreal x) {
        p.setPen(Qt::NoPen);
        p.setBrush(WithAlpha(style.lcd_on, 0.85));
        const qreal r = 2.2;
        p.drawEllipse(QPointF(x, digits.top() + digits.height() * 0.33), r, r);
        p.drawEllipse(QPointF(x, digits.top() + digits.height() * 0.70), r, r);
    };
    // QRect::right() is the last column inside the rectangle, one less than its edge, so half a
    // pixel is added to reach the middle of the gap. With right 39 and left 50 the gap runs from
    // 40 to 50, and the result is 45.
    colon((hours.right() + digits.left()) / 2.0 + 0.5);
    colon((minutes.right() + seconds.left()) / 2.0 + 0.5);
    const QRect gauge = plan.controls.at("LedVolumeGauge");
    // The caption is 12 pixels high and starts 16 above the gauge, which leaves 4 pixels between
    // them.
    PaintText(p, QRectF(gauge.x(), gauge.y() - 16, gauge.width(), 12), QStringLiteral("VOLUME"),
              WithAlpha(style.lcd_on, 0.55), 9, true, true, 1.0);
    // A faint hairline between the display's top line and the time.
    p.setPen(QPen(WithAlpha(style.lcd_on, 0.12), 1));
    // The half pixel centres the one-pixel line on a single row; on a whole number it would blur
    // over two.
    p.drawLine(QPointF(lcd.x() + 10, lcd.y() + 27.5), QPointF(lcd.right() - 10, lcd.y() + 27.5));

    // These grooves are painted after the body gradient because their highlight and shade are
    // translucent and tint what is already there.
    PaintGroove(p, QRectF(plan.transport), style.radius + 3, style.groove, style);
    PaintGroove(p, QRectF(plan.volume), style.radius + 3, style.groove, style);
    return image;
}

}  // namespace skingen
