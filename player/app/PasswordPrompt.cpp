/*
 * Builds the password prompt and checks what was typed. The constructor lays out the widgets and
 * then sets the texts, which also settles the width; each showing starts with an empty, focused
 * field, since the same dialog object is used again. OK compares the text with the panel's
 * password and ends the dialog either way.
 */
#include "PasswordPrompt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "ResourceIds.h"
#include "ResourceText.h"

namespace app {

// Both arguments are kept as references, so the context and the password string must outlive the
// dialog.
TPasswordForm::TPasswordForm(const DialogContext& context, const std::string& password, QWidget* parent)
    : QDialog(parent), m_context(context), m_password(password) {
    setObjectName("PasswordForm");
    setModal(true);
    LabelPassword = new QLabel("Password", this);
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName("EditPassword");
    MakePasswordField(*EditPassword);
    LabelPassword->setBuddy(EditPassword);

    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    BtnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    // Lets Enter in the field act as OK.
    BtnOk->setDefault(true);
    // OK decides for itself whether the dialog ends accepted.
    connect(BtnOk, &QPushButton::clicked, this, &TPasswordForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* field = new QHBoxLayout;
    field->addWidget(LabelPassword);
    field->addWidget(EditPassword, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    // Holds the dialog at its layout's size, so the field's minimum width below decides how wide
    // it gets.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Comes last because it needs the label, both buttons and the layout.
    ApplyLanguageResources();
}

void TPasswordForm::ApplyLanguageResources() {
    setWindowTitle(m_context.Text(res::text::PasswordCaption, "Parental control password"));
    LabelPassword->setText(m_context.Text(res::text::PasswordLabel, "Password"));
    BtnOk->setText(m_context.Text(res::text::WordOk, BtnOk->text()));
    BtnCancel->setText(m_context.Text(res::text::WordCancel, BtnCancel->text()));
    // Wide enough for the whole title beside the title bar's icon and buttons.
    const int title = fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarAllowance;
    const int others = LabelPassword->sizeHint().width() + 2 * layout()->contentsMargins().left() +
                       std::max(0, layout()->spacing());
    // The field takes what the title needs beyond the rest of its row. With a title of 200 pixels,
    // 340 are wanted; a label of 60, margins of 9 and a spacing of 6 leave 256 for the field,
    // above the least 160.
    EditPassword->setMinimumWidth(std::max(kFieldWidth, title - others));
}

void TPasswordForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TPasswordForm::FormShow() {
    EditPassword->clear();
    EditPassword->setFocus();
}

void TPasswordForm::BtnOkClick() {
    if (EditPassword->text().toStdString() != m_password) {
        // Shown before reject, while the prompt is still open to be the message's parent.
        m_context.Message(res::LoadLangText(m_context.language, res::text::MessageWrongPassword), this);
        reject();
        return;
    }
    accept();
}

}  // namespace app
