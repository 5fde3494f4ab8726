/*
 * Shows a notice whose check box writes to the caller's settings at each click, so the OK button
 * has nothing left to save. Texts start in English and can be replaced from a language library,
 * after which the fixed width is worked out again.
 */
#include "DmaForm.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "ResourceIds.h"
#include "ResourceText.h"

namespace app {

// Only a reference to the settings is kept, so they must outlive the form.
TFormDMA::TFormDMA(PlayerSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
    setObjectName("FormDMA");
    setModal(true);
    setWindowTitle("DMA");
    Label1 = new QLabel("Please enable DMA option of the DVD-ROM DRIVE.", this);
    LabelPlatform = new QLabel(
        "On this system the kernel's drive driver sets up DMA by itself and offers no setting to check: "
        "the player has found nothing to warn about.",
        this);
    LabelPlatform->setWordWrap(true);
    QFont note = LabelPlatform->font();
    note.setItalic(true);
    LabelPlatform->setFont(note);
    CBDoNotShow = new QCheckBox("Do not show this message again", this);
    CBDoNotShow->setChecked(!m_settings.ShowDMAWarning);
    // `clicked` fires for the user's clicks but not for setChecked, so setting the box from code
    // does not write to the settings.
    connect(CBDoNotShow, &QCheckBox::clicked, this, &TFormDMA::CBDoNotShowClick);

    auto* buttons = new QDialogButtonBox(this);
    Button1 = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    Button1->setDefault(true);
    // 1 equals QDialog::Accepted. Leaving with Esc answers 0, yet a changed setting stays changed.
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addWidget(Label1);
    layout->addWidget(LabelPlatform);
    layout->addSpacing(6);
    layout->addWidget(CBDoNotShow);
    layout->addWidget(buttons);
    setFixedWidth(sizeHint().width());
    Label1->setMinimumWidth(Label1->sizeHint().width());
}

void TFormDMA::CBDoNotShowClick() { m_settings.ShowDMAWarning = !CBDoNotShow->isChecked(); }

void TFormDMA::ApplyLanguageResources(const platform::Library* language) {
    // QLabel and QAbstractButton share no base with setText, hence the casts. An empty library
    // text leaves the caption passed as `own`.
    auto text = [language](QWidget& widget, res::Id id, const QString& own) {
        const QString t = res::LoadLangText(language, id);
        const QString chosen = t.isEmpty() ? own : t;
        if (auto* label = qobject_cast<QLabel*>(&widget)) label->setText(chosen);
        else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) button->setText(chosen);
    };
    text(*Label1, res::text::DmaAdvice, Label1->text());
    text(*LabelPlatform, res::text::DmaPlatformNote, LabelPlatform->text());
    text(*CBDoNotShow, res::text::DmaDoNotShow, CBDoNotShow->text());
    text(*Button1, res::text::WordOk, Button1->text());
    // Label1's minimum counts in the layout's size hint; clearing it lets a shorter text narrow
    // the form.
    Label1->setMinimumWidth(0);
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setFixedWidth(sizeHint().width());
}

}  // namespace app
