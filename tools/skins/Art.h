#pragma once
// Drawing of the skin art: the panel, key faces and their symbols, and the
// display's segments and lettering. Everything is drawn anti-aliased with
// QPainter onto images that already hold the panel below the control.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include "Geometry.h"
#include "Style.h"

namespace skingen {

enum class KeyState { Normal, Pressed, Disabled, On, OnPressed };

enum class Symbol {
    None, Previous, BackwardScan, Play, Pause, Stop, SlowForward, ForwardScan, Next, Eject,
    VolumeDown, VolumeUp, Speaker, SpeakerMuted, Help, Config, Minimize, Power, Up, Down, Left, Right, Select,
    Repeat,
};

// The panel background with its display window, grooves and printing.
QImage PaintPanel(const Style& style, const PanelPlan& plan);

// A key: its face within box in the given state, with a symbol or a label.
void PaintKey(QPainter& p, QRectF box, const Style& style, KeyState state, Symbol symbol, const QString& label);

// A symbol centred in box, `size` pixels high.
void PaintSymbol(QPainter& p, QRectF box, Symbol symbol, QColor colour, qreal size);

// Text centred in box (left-aligned when `left`), in the skins' sans-serif.
void PaintText(QPainter& p, QRectF box, const QString& text, QColor colour, int pixel_size, bool bold,
               bool left = false, qreal spacing = 0);

// A seven-segment digit (0-9) over the unlit segments; -1 shows only the
// unlit segments.
void PaintDigit(QPainter& p, QRectF box, int digit, const Style& style);

// The logo: a disc and the word mark, revealed up to `progress` (0..1),
// the disc turned by `turn` degrees.
void PaintLogo(QPainter& p, QRectF box, const Style& style, qreal progress, qreal turn);

}  // namespace skingen
