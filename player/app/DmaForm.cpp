#include "DmaForm.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace app {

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
    connect(CBDoNotShow, &QCheckBox::clicked, this, &TFormDMA::CBDoNotShowClick);

    auto* buttons = new QDialogButtonBox(this);
    Button1 = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    Button1->setDefault(true);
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

}  // namespace app
