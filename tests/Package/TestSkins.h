#pragma once
// Skin bitmaps the control tests draw for themselves, in the look of a dark
// modern player panel, and helpers to compare what a control shows with
// the part of a bitmap it should show.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "SkinControl.h"

namespace skins {

// A button strip: frame i in the look of state i (0 normal, 1 pressed,
// 2 disabled, 3 checked, 4 checked and pressed), each frame different.
enum class Icon { Play, Pause, Stop, Repeat };
QPixmap ButtonStrip(int frames, QSize frame, TDirection direction, Icon icon);
// Seven-segment LED digits 0..9, one a frame.
QPixmap DigitStrip(QSize frame, TDirection direction);
// Gauge bitmap: the empty image and the full one (above one another for
// _Horizontal, side by side for _Vertical), each of `size`.
QPixmap GaugeBitmap(QSize size, TDirection direction);
// Slider background (a groove) and knob.
QPixmap SliderBackground(QSize size);
QPixmap SliderKnob(QSize size);
// The knob's centre colour, found nowhere else on the slider.
QRgb KnobMarker();

// What the widget shows, as RGB32.
QImage Shown(QWidget& widget);
// A frame of a strip, as RGB32.
QImage Frame(const QPixmap& strip, TDirection direction, int frames, int index);
// Whether two images hold the same pixels.
bool Same(const QImage& a, const QImage& b);
// Saves a screenshot under the build's Testing/screenshots folder.
void SaveScreenshot(QWidget& widget, const QString& name);

}  // namespace skins
