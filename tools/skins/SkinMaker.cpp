/*
 * Turns the skin control table into PNG strips and a manifest. WriteSkin paints the whole panel
 * once, then walks the table: it looks up a control's rectangle in the plan, notes its position,
 * crops the panel beneath it and has the painter for its kind draw the frames over that crop.
 * Strip lays the frames out for keys, display parts and the logo, while the gauge, slider and knob
 * build their images themselves. Two sets of ids keep shared images and shared positions from
 * being written twice. The manifest is collected in memory and written last, after the images.
 */
#include "SkinMaker.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <map>
#include <set>
#include <stdexcept>

#include "Art.h"
#include "Geometry.h"
#include "ResourceIds.h"

namespace skingen {
namespace {

using res::SkinControlEntry;

// Frame 0 is the blank; frame 1 gives A and frame 26 gives Z.
QString Letter(int frame) { return frame == 0 ? QString() : QString(QChar('A' + frame - 1)); }

// The key look of frame `frame` of a button strip of `frames` frames.
KeyState ButtonState(int frames, int frame) {
    // The frame count alone selects the state order. Frame 2 means On in strips of four or five
    // frames but Disabled in a strip of three, so changing a count in the table changes what its
    // frames show.
    if (frames == 5) {  // the caption key: normal, pressed, on, on pressed, disabled
        constexpr KeyState states[] = {KeyState::Normal, KeyState::Pressed, KeyState::On, KeyState::OnPressed,
                                       KeyState::Disabled};
        return states[frame];
    }
    if (frames == 4) {  // the mute key: normal, pressed, muted, muted pressed
        constexpr KeyState states[] = {KeyState::Normal, KeyState::Pressed, KeyState::On, KeyState::OnPressed};
        return states[frame];
    }
    // Other counts land here, so they must not exceed three or the index runs past the table.
    constexpr KeyState states[] = {KeyState::Normal, KeyState::Pressed, KeyState::Disabled};
    return states[frame];
}

// What a key shows: the table entries below set either a symbol or a label, and leave the other
// empty.
struct KeyArt {
    Symbol symbol = Symbol::None;
    QString label;
};

KeyArt KeyFor(const std::string& name) {
    static const std::map<std::string, KeyArt> keys = {
        {"BtnPrevious", {Symbol::Previous, {}}},   {"BtnBackwardScan", {Symbol::BackwardScan, {}}},
        {"BtnPlay", {Symbol::Play, {}}},           {"BtnPause", {Symbol::Pause, {}}},
        {"BtnStop", {Symbol::Stop, {}}},           {"BtnSlowForward", {Symbol::SlowForward, {}}},
        {"BtnForwardScan", {Symbol::ForwardScan, {}}}, {"BtnNext", {Symbol::Next, {}}},
        {"BtnEject", {Symbol::Eject, {}}},         {"BtnVolumeDown", {Symbol::VolumeDown, {}}},
        {"BtnVolumeUp", {Symbol::VolumeUp, {}}},   {"BtnMute", {Symbol::Speaker, {}}},
        {"BtnHelp", {Symbol::Help, {}}},           {"BtnConfig", {Symbol::Config, {}}},
        {"BtnMinimize", {Symbol::Minimize, {}}},   {"BtnPower", {Symbol::Power, {}}},
        {"BtnUp", {Symbol::Up, {}}},               {"BtnDown", {Symbol::Down, {}}},
        {"BtnLeft", {Symbol::Left, {}}},           {"BtnRight", {Symbol::Right, {}}},
        {"BtnSelect", {Symbol::Select, {}}},       {"BtnTitle", {Symbol::None, "TITLE"}},
        {"BtnMenu", {Symbol::None, "MENU"}},       {"BtnResume", {Symbol::None, "RESUME"}},
        {"BtnReturn", {Symbol::None, "RETURN"}},   {"BtnLanguage", {Symbol::None, "AUDIO"}},
        {"BtnSubpicture", {Symbol::None, "SUBTITLE"}}, {"BtnAngle", {Symbol::None, "ANGLE"}},
        {"BtnCci", {Symbol::None, "CC"}},          {"VcdBtnLoop", {Symbol::None, "LOOP"}},
        {"VcdBtnReturn", {Symbol::None, "RETURN"}}, {"VcdBtn10", {Symbol::None, "10+"}},
    };
    // The table is searched before the prefix rule, otherwise VcdBtn10 would read "10" instead of
    // "10+" and VcdBtnLoop "Loop" instead of "LOOP".
    if (auto it = keys.find(name); it != keys.end()) return it->second;
    // Dropping the six letters of the prefix leaves the digit: VcdBtn7 is labelled "7".
    if (name.starts_with("VcdBtn")) return {Symbol::None, QString::fromStdString(name.substr(6))};
    // A button added to the control table without art stops the run here rather than yielding a
    // blank key.
    throw std::runtime_error("no key art for " + name);
}

// A word on the display, dim when off and lit when on.
void PaintWord(QPainter& p, QRectF box, const QString& word, const Style& style, bool lit) {
    PaintText(p, box, word, lit ? style.lcd_on : style.lcd_ghost, 9, true, true, 0.8);
}

// Frame `frame` of the display control `name`.
void PaintDisplay(QPainter& p, QRectF box, const SkinControlEntry& entry, int frame, const Style& style) {
    const std::string name = entry.name;
    p.setRenderHint(QPainter::Antialiasing);
    // Strips used by several controls are recognised by bitmap id, so the result does not depend
    // on which of those controls comes first in the table. The remaining controls are told apart
    // by name.
    if (entry.bitmap == res::skin::TimeDigitStrip) return PaintDigit(p, box, frame, style);
    // Number digits have an eleventh frame, 10, for no digit: it passes -1 to show just the unlit
    // segments.
    if (entry.bitmap == res::skin::NumberDigitStrip) return PaintDigit(p, box, frame == 10 ? -1 : frame, style);
    if (entry.bitmap == res::skin::LetterStrip) {
        PaintText(p, box.adjusted(0, 0, 0, 0), Letter(frame), style.lcd_on, 12, true);
        return;
    }
    if (entry.bitmap == res::skin::StreamCountStrip || entry.bitmap == res::skin::LedAngleNumber) {
        // Frame 0 stays empty, showing bare panel. Two-digit numbers are set one pixel smaller to
        // fit the same box.
        if (frame > 0) PaintText(p, box, QString::number(frame), style.lcd_on, frame > 9 ? 10 : 11, true);
        return;
    }
    // These three words keep a dim ghost in frame 0, whereas the title and chapter words below
    // vanish completely.
    if (name == "LedLanguage") return PaintWord(p, box, "AUDIO", style, frame == 1);
    if (name == "LedSubpicture") return PaintWord(p, box, "SUBTITLE", style, frame == 1);
    if (name == "LedAngle") return PaintWord(p, box, "ANGLE", style, frame == 1);
    if (name == "LedTitle") {
        if (frame == 1) PaintWord(p, box, "TITLE", style, true);
        return;
    }
    if (name == "LedPart") {
        if (frame > 0) PaintWord(p, box, frame == 1 ? "CHAPTER" : "TRACK", style, true);
        return;
    }
    if (name == "LedRepeat") {
        const QColor ink = frame == 0 ? style.lcd_ghost : style.lcd_on;
        PaintSymbol(p, QRectF(box.x(), box.y(), box.height() + 2, box.height()), Symbol::Repeat, ink, box.height() * 0.8);
        // Indexed by frame, so the strip may have at most three frames. Frame 0 is the off state
        // and shows REPEAT dimmed.
        const char* words[] = {"REPEAT", "CHAPTER", "TITLE"};
        // The word starts after the symbol: with a box 12 high, the symbol's box is 14 wide and
        // the text begins at 17.
        PaintWord(p, box.adjusted(box.height() + 5, 0, 0, 0), words[frame], style, frame != 0);
        return;
    }
    if (name == "LedDiscType") {
        if (frame == 0) return;
        const char* kinds[] = {"", "DVD", "VCD 2.0", "VCD", "CD", "FILE"};
        p.setPen(QPen(style.lcd_on, 1.2));
        p.setBrush(Qt::NoBrush);
        // The inset is half the pen width of 1.2, which keeps the outline's outer edge on the box
        // instead of being clipped.
        p.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
        PaintText(p, box, kinds[frame], style.lcd_on, 10, true, false, 0.6);
        return;
    }
    if (name == "FrameMute") {
        PaintText(p, box, "MUTED", style.warning, 9, true, false, 1.5);
        return;
    }
    throw std::runtime_error("no display art for " + name);
}

// The volume gauge: ten bars, unlit above lit.
QImage GaugeImage(const QImage& below, QSize size, const Style& style) {
    // Both halves start from the same panel crop, so the gaps between bars match the surroundings
    // whether lit or unlit.
    QImage image(size.width(), size.height() * 2, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.drawImage(0, 0, below);
    p.drawImage(0, size.height(), below);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int bars = 10;
    // For the plan's gauge, 100 wide, the step is 10: bar 3 starts at x 31 and is 7.5 wide.
    const qreal step = size.width() / static_cast<qreal>(bars);
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < bars; ++i) {
            // Bars 0 to 6 take the normal lit colour, 7 and 8 yellow, and 9 the warning colour.
            const QColor lit = i < 7 ? style.lcd_on : i < 9 ? QColor("#F5C542") : style.warning;
            p.setBrush(half == 0 ? style.lcd_ghost : lit);
            p.drawRoundedRect(QRectF(i * step + 1, half * size.height() + 1, step - 2.5, size.height() - 2), 1.2, 1.2);
        }
    }
    return image;
}

QImage KnobImage(QSize size, const Style& style) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The knob has no fixed place on the panel, so its surroundings stay transparent instead of
    // carrying a panel crop.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The height loses 2.5 rather than 2 to leave room for the shadow, drawn first and one pixel
    // lower.
    const QRectF r(1, 1, size.width() - 2, size.height() - 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(r.translated(0, 1), r.width() / 2, r.width() / 2);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, style.accent.lighter(125));
    fill.setColorAt(1, style.accent.darker(110));
    p.setBrush(fill);
    p.setPen(QPen(style.accent.darker(150), 1));
    p.drawRoundedRect(r, r.width() / 2, r.width() / 2);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1.2));
    p.drawLine(QPointF(r.center().x(), r.top() + 4), QPointF(r.center().x(), r.bottom() - 4));
    return image;
}

void PaintSliderTrack(QPainter& p, QRectF box, const Style& style) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(box.x() + 2, box.center().y() - 2.5, box.width() - 4, 5);
    p.setPen(Qt::NoPen);
    // The pale edge under the track is strong on light panels and faint on dark ones, judged by a
    // panel lightness above 0.6.
    p.setBrush(QColor(255, 255, 255, style.panel_top.lightnessF() > 0.6 ? 200 : 18));
    p.drawRoundedRect(track.translated(0, 1), 2.5, 2.5);
    p.setBrush(style.groove.darker(style.panel_top.lightnessF() > 0.6 ? 115 : 130));
    p.drawRoundedRect(track, 2.5, 2.5);
}

// A strip of `frames` frames of `frame_size`, each drawn by paint(frame)
// over the panel below the control.
template <typename Paint>
QImage Strip(const QImage& below, int frames, res::StripDirection direction, Paint paint) {
    // The crop sets the frame size, so it must be exactly as large as the control.
    const QSize size = below.size();
    const bool across = direction == res::StripDirection::Horizontal;
    QImage strip(across ? size.width() * frames : size.width(), across ? size.height() : size.height() * frames,
                 QImage::Format_ARGB32_Premultiplied);
    QPainter p(&strip);
    for (int i = 0; i < frames; ++i) {
        const QPoint origin = across ? QPoint(i * size.width(), 0) : QPoint(0, i * size.height());
        p.drawImage(origin, below);
        // Saving and restoring keeps one frame's pen, font, offset and clip from reaching the
        // next. The clip stops drawing from spilling into a neighbouring frame, and the shifted
        // origin lets paint work from 0,0.
        p.save();
        p.translate(origin);
        p.setClipRect(QRect(QPoint(0, 0), size));
        paint(p, QRectF(QPointF(0, 0), QSizeF(size)), i);
        p.restore();
    }
    return strip;
}

void Save(const QImage& image, const QString& path) {
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

}  // namespace

void WriteSkin(const Style& style, const QString& folder) {
    QDir().mkpath(folder);
    const PanelPlan plan = MakePanelPlan();
    const QImage panel = PaintPanel(style, plan);
    QString manifest;
    QTextStream out(&manifest);
    out << "# Skin \"" << QString::fromStdString(style.name) << "\", made by orvex_skingen.\n";
    std::set<res::Id> drawn;
    std::set<res::Id> placed;
    for (const SkinControlEntry& entry : res::SkinControls()) {
        const QString file = QStringLiteral("%1.png").arg(entry.bitmap);
        // Handled before the plan lookup because the knob has no rectangle there and at() would
        // throw.
        if (entry.kind == res::SkinControlKind::SliderKnob) {
            Save(KnobImage(plan.knob, style), folder + "/" + file);
            out << "bitmap " << entry.bitmap << " " << file << "\n";
            continue;
        }
        const QRect at = plan.controls.at(entry.name);
        // Controls that lie over others share their position strings.
        if (entry.left && placed.insert(entry.left).second) out << "number " << entry.left << " " << at.x() << "\n";
        // An id of 0 means no position is written, and for a shared id the first control's value
        // counts. Positions come before the shared strip check, so a control that reuses a strip
        // still gets its own.
        if (entry.top && placed.insert(entry.top).second) out << "number " << entry.top << " " << at.y() << "\n";
        // Controls sharing a strip share its frames: draw it once.
        if (!drawn.insert(entry.bitmap).second) continue;
        // A shared strip carries the size and panel pixels of the first control that uses it, so
        // the others need the same size and a matching background.
        const QImage below = panel.copy(at);
        QImage image;
        switch (entry.kind) {
        case res::SkinControlKind::Panel: image = panel; break;
        case res::SkinControlKind::Button: {
            const KeyArt key = KeyFor(entry.name);
            // Number keys touch each other, so their faces are inset by 1.5 to leave a rim of
            // panel between them. Loop and return copy the rectangles of separate DVD keys and
            // fill them.
            const bool tile = entry.layout == res::SkinLayout::VideoCd && entry.name != std::string("VcdBtnLoop") &&
                              entry.name != std::string("VcdBtnReturn");
            image = Strip(below, entry.frames, entry.direction, [&](QPainter& p, QRectF box, int frame) {
                const KeyState state = ButtonState(entry.frames, frame);
                // The crossed speaker replaces the plain one in both muted states, frames 2 and 3
                // of a four-frame strip.
                const Symbol symbol = key.symbol == Symbol::Speaker && state == KeyState::On ? Symbol::SpeakerMuted
                                      : key.symbol == Symbol::Speaker && state == KeyState::OnPressed ? Symbol::SpeakerMuted
                                                                                                     : key.symbol;
                PaintKey(p, tile ? box.adjusted(1.5, 1.5, -1.5, -1.5) : box, style, state, symbol, key.label);
            });
            break;
        }
        case res::SkinControlKind::Frame:
            image = Strip(below, entry.frames, entry.direction, [&](QPainter& p, QRectF box, int frame) {
                PaintDisplay(p, box, entry, frame, style);
            });
            break;
        case res::SkinControlKind::Animation: {
            const int frames = 12;
            image = Strip(below, frames, res::StripDirection::Vertical, [&](QPainter& p, QRectF box, int frame) {
                // Dividing by 11 makes the last of the 12 frames reach exactly 1, the full logo.
                // The disc turns from 90 to 450 degrees, ending at the angle where it began.
                const qreal t = frame / static_cast<qreal>(frames - 1);
                PaintLogo(p, box, style, t, 90 + 360 * t);
            });
            break;
        }
        case res::SkinControlKind::Gauge: image = GaugeImage(below, at.size(), style); break;
        case res::SkinControlKind::Slider:
            // The copy shares its pixels until the painter writes to it, which detaches it and
            // leaves the crop unchanged.
            image = below;
            {
                QPainter p(&image);
                PaintSliderTrack(p, QRectF(QPointF(0, 0), QSizeF(at.size())), style);
            }
            break;
        case res::SkinControlKind::SliderKnob: break;
        }
        Save(image, folder + "/" + file);
        // Listed only after Save has succeeded, since a failed write throws.
        out << "bitmap " << entry.bitmap << " " << file << "\n";
    }
    // The stream buffers its text, so it must be flushed before the string is read.
    out.flush();
    QFile file(folder + "/skin.manifest");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(manifest.toUtf8()) < 0) {
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
    }
}

}  // namespace skingen
