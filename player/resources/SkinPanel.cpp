/*
 * Builds the panel's widgets once from the skin control table, then dresses them from a skin
 * library as often as asked. LoadSkinLibrary dresses the DVD entries and parks the Video CD ones,
 * so LoadSkinBitmaps has to come after it for those to show. Both go through Dress, which finds a
 * widget by its entry name and sets its image and place. StartLogo depends on the frame count that
 * dressing the logo has set.
 */
#include "SkinPanel.h"

#include "Bmanimate.h"
#include "Bmbutton.h"
#include "Bmframe.h"
#include "Bmgauge.h"
#include "ResourceText.h"
#include "Slider.h"

namespace res {
namespace {

TDirection ToDirection(StripDirection d) {
    return d == StripDirection::Horizontal ? TDirection::_Horizontal : TDirection::_Vertical;
}

std::unique_ptr<QWidget> MakeControl(const SkinControlEntry& entry, QWidget* parent) {
    switch (entry.kind) {
    case SkinControlKind::Panel:
    case SkinControlKind::Frame: return std::make_unique<TBmFrame>(parent);
    case SkinControlKind::Button: return std::make_unique<TBmButton>(parent);
    case SkinControlKind::Animation: return std::make_unique<TBmAnimation>(parent);
    case SkinControlKind::Gauge: return std::make_unique<TBmGauge>(parent);
    case SkinControlKind::Slider: return std::make_unique<TBitSlider>(parent);
    // The knob has no widget of its own: the constructor skips it, Dress returns early for it, and
    // its image is loaded along with the slider's.
    case SkinControlKind::SliderKnob: return nullptr;
    }
    return nullptr;
}

}  // namespace

TSkinPanel::TSkinPanel(QWidget* parent) : QWidget(parent) {
    for (const SkinControlEntry& entry : SkinControls()) {
        std::unique_ptr<QWidget> control = MakeControl(entry, this);
        if (!control) continue;
        control->setObjectName(QString::fromLatin1(entry.name));
        // The map owns the control although the panel is its Qt parent. The map is destroyed
        // before the QWidget base, and each control then leaves its parent's child list, so none
        // is deleted twice.
        m_controls.emplace(entry.name, std::move(control));
    }
}

TSkinPanel::~TSkinPanel() = default;

QWidget* TSkinPanel::Control(const std::string& name) const {
    auto it = m_controls.find(name);
    return it == m_controls.end() ? nullptr : it->second.get();
}

void TSkinPanel::Dress(const platform::Library& skin, const SkinControlEntry& entry) {
    QWidget* widget = Control(entry.name);
    if (!widget) return;
    const QPixmap bitmap = LoadResPixmap(skin, entry.bitmap);
    const TDirection direction = ToDirection(entry.direction);
    if (auto* button = qobject_cast<TBmButton*>(widget)) {
        button->SetDirection(direction);
        button->SetTotalFrames(entry.frames);
        button->SetBitmap(bitmap);
    } else if (auto* logo = qobject_cast<TBmAnimation*>(widget)) {
        // A logo higher than the still limit is a strip of frames.
        logo->SetDirection(TDirection::_Vertical);
        // A bitmap 320 high gives 320 / 32 = 10 frames; one 35 high stays a single still frame.
        const int frames = bitmap.height() > skin::kLogoStillLimit ? bitmap.height() / skin::kLogoFrameHeight : 1;
        logo->SetTotalFrames(std::max(frames, 1));
        logo->SetBitmap(bitmap);
        logo->SetStartFrame(0);
        logo->SetStopFrame(logo->TotalFrames() - 1);
        // The logo rests on its last frame until StartLogo plays it.
        logo->SetCurrentFrame(logo->TotalFrames() - 1);
    } else if (auto* frame = qobject_cast<TBmFrame*>(widget)) {
        frame->SetDirection(direction);
        frame->SetTotalFrames(entry.frames);
        frame->SetBitmap(bitmap);
    } else if (auto* gauge = qobject_cast<TBmGauge*>(widget)) {
        gauge->SetDirection(direction);
        gauge->SetBitmap(bitmap);
    } else if (auto* slider = qobject_cast<TBitSlider*>(widget)) {
        slider->SetDirection(direction);
        slider->SetBkgndBitmap(bitmap);
        slider->SetKnobBitmap(LoadResPixmap(skin, skin::SliderKnob));
    }
    // A position string that is missing or no number leaves the control
    // where it was.
    QPoint at = widget->pos();
    // Id 0 means the entry has no such string, and the coordinate stays as it is.
    if (entry.left) at.setX(LoadResInteger(skin, entry.left).value_or(at.x()));
    if (entry.top) at.setY(LoadResInteger(skin, entry.top).value_or(at.y()));
    widget->move(at);
}

bool TSkinPanel::LoadSkinLibrary(const platform::Library& skin) {
    // Checked before any control is touched, so a failed load leaves the present skin in place.
    const QPixmap background = LoadResPixmap(skin, skin::Panel);
    if (background.isNull()) return false;
    for (const SkinControlEntry& entry : SkinControls()) {
        if (entry.layout == SkinLayout::Dvd) Dress(skin, entry);
    }
    setFixedSize(background.size());
    // Only y changes here. Dress later sets it from the Top string, and a control without a
    // readable one stays at kHiddenTop.
    for (const SkinControlEntry& entry : SkinControls()) {
        QWidget* widget = entry.layout == SkinLayout::VideoCd ? Control(entry.name) : nullptr;
        if (widget) widget->move(widget->x(), kHiddenTop);
    }
    return true;
}

bool TSkinPanel::LoadSkinBitmaps(const platform::Library& skin) {
    for (const SkinControlEntry& entry : SkinControls()) {
        if (entry.layout == SkinLayout::VideoCd) Dress(skin, entry);
    }
    return true;
}

bool TSkinPanel::StartLogo() {
    auto* logo = Control<TBmAnimation>("CompanyLogo");
    // A single frame leaves nothing to play.
    if (!logo || logo->TotalFrames() < 2) return false;
    logo->SetPlay(true);
    return true;
}

}  // namespace res
