/*
 * Makes the panel's dialogs on demand, runs them modally and gives them the skin's colours and
 * font. DialogSet is the way in: the first call builds the whole set into DialogStore and dresses
 * it, and later calls return the same objects. PaletteFromSkin derives a palette from one averaged
 * colour, while ApplySkinLook hands out the one held in m_skin_palette, which must be current
 * before the dialogs are dressed.
 */
#include "PanelDialogs.h"

#include <QImage>
#include <QPalette>
#include <algorithm>
#include <initializer_list>

namespace app {

// Members are built in the header's order, so ConfigForm is handed forms that already exist. The
// forms get the member context, not `shared`, which has been moved from by then. They are members
// as well as Qt children of the panel, so the set must be gone before the panel's QWidget base
// deletes its children.
TMainCtrlForm::Dialogs::Dialogs(TMainCtrlForm& panel, DialogContext shared)
    : context(std::move(shared)),
      MessageForm(context, &panel),
      AboutForm(context, &panel),
      FormDMA(panel.Settings, &panel),
      DebugForm(&panel),
      PasswordForm(context, panel.Password, &panel),
      SetPasswordForm(context, panel.Password, &panel),
      ConfigForm(panel, context, MessageForm, PasswordForm, SetPasswordForm, &panel) {
    // FormDMA is built from the settings, not the context, so it gets its language here.
    FormDMA.ApplyLanguageResources(context.language);
}

TMainCtrlForm::Dialogs& TMainCtrlForm::DialogSet() {
    if (!DialogStore) {
        DialogContext shared;
        shared.language = m_language.get();
        shared.product_name = ProductName;
        shared.message_box = m_options.message_box;
        DialogStore = std::make_shared<Dialogs>(*this, std::move(shared));
        // Must follow the assignment above, because it skips the dialogs while DialogStore is
        // null.
        ApplySkinLookToDialogs();
    }
    return *DialogStore;
}

void TMainCtrlForm::ShowConfig() {
    Dialogs& d = DialogSet();
    d.context.RunModal(d.ConfigForm);
}

void TMainCtrlForm::ShowAbout() {
    Dialogs& d = DialogSet();
    d.context.RunModal(d.AboutForm);
}

void TMainCtrlForm::ResetDrive(int index, bool is_dvd_cd_drive) {
    // The running medium is let go before the selection moves to another drive.
    if (MediumStarted) StopAndRelease();
    SelectDrive(index, is_dvd_cd_drive);
    DetectRequest = true;
}

QPalette TMainCtrlForm::PaletteFromSkin() const {
    // The average colour of the panel's background image.
    QColor base(48, 52, 60);
    if (QWidget* image = m_skin->Control("MainCtrlImage")) {
        const QImage pixels = image->grab().toImage();
        // Smooth scaling to a single pixel does the averaging; without the control or a picture
        // the dark default stays.
        if (!pixels.isNull()) base = pixels.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    }
    const bool dark = base.lightness() < 128;
    const QColor text = dark ? QColor(232, 236, 242) : QColor(20, 22, 26);
    const QColor field = dark ? base.darker(160) : base.lighter(140);
    const QColor button = dark ? base.lighter(130) : base.darker(110);
    // A grey base has hue -1 and gets 210 instead, so the accent still has a colour. For the
    // default (48, 52, 60), hue 220 is kept, saturation 51 rises to 140 and the value is 200.
    const QColor accent = QColor::fromHsv(base.hsvHue() < 0 ? 210 : base.hsvHue(), std::max(base.hsvSaturation(), 140),
                                          dark ? 200 : 150);
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, base);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, field);
        palette.setColor(group, QPalette::AlternateBase, field.lighter(115));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, dark ? QColor(10, 10, 12) : QColor(250, 250, 250));
        palette.setColor(group, QPalette::ToolTipBase, field);
        palette.setColor(group, QPalette::ToolTipText, text);
        palette.setColor(group, QPalette::Light, button.lighter(130));
        palette.setColor(group, QPalette::Midlight, button.lighter(115));
        palette.setColor(group, QPalette::Mid, button.darker(130));
        palette.setColor(group, QPalette::Dark, button.darker(160));
        palette.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        palette.setColor(group, QPalette::Link, accent);
    }
    // Moves the text towards the background: darker on a dark skin, lighter on a light one.
    // Disabled roles not set below keep the default palette's colours.
    const QColor faded = dark ? text.darker(180) : text.lighter(300);
    palette.setColor(QPalette::Disabled, QPalette::Window, base);
    palette.setColor(QPalette::Disabled, QPalette::Base, field);
    palette.setColor(QPalette::Disabled, QPalette::Button, button);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faded);
    return palette;
}

void TMainCtrlForm::ApplySkinLook(QWidget& window) const {
    window.setPalette(m_skin_palette);
    window.setFont(font());
}

void TMainCtrlForm::ApplySkinLookToDialogs() {
    if (DialogStore) {
        Dialogs& d = *DialogStore;
        // A dialog added to the set must be listed here too, or it keeps the default look.
        for (QWidget* form : std::initializer_list<QWidget*>{&d.MessageForm, &d.AboutForm, &d.FormDMA, &d.DebugForm,
                                                           &d.PasswordForm, &d.SetPasswordForm, &d.ConfigForm})
            ApplySkinLook(*form);
    }
    if (m_help_window) ApplySkinLook(*m_help_window);
}

}  // namespace app
