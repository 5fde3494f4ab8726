/*
 * Shows a modal password dialog and changes the caller's password string in place. The constructor
 * lays out the three fields and then translates the captions, FormShow empties the fields when the
 * dialog appears, and BtnOkClick runs its checks in order and writes only after the last one.
 * Cancel goes straight to reject and leaves the string untouched. The form keeps references to the
 * string and the dialog context, so both must outlive it.
 */
#include "SetPasswordForm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include "PasswordFile.h"
#include "ResourceIds.h"
#include "ResourceText.h"

namespace app {

TSetPasswordForm::TSetPasswordForm(const DialogContext& context, std::string& password, QWidget* parent)
    : QDialog(parent), m_context(context), m_password(password) {
    setObjectName("SetPasswordForm");
    setModal(true);
    auto field = [this](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        MakePasswordField(*edit);
        edit->setMinimumWidth(160);
        return edit;
    };
    EditOldPassword = field("EditOldPassword");
    EditNewPassword = field("EditNewPassword");
    EditVerifyPassword = field("EditVerifyPassword");
    LabelOld = new QLabel("Old password", this);
    LabelNew = new QLabel("New password", this);
    LabelVerifying = new QLabel("Confirm new password", this);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(LabelOld, EditOldPassword);
    form->addRow(LabelNew, EditNewPassword);
    form->addRow(LabelVerifying, EditVerifyPassword);

    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    BtnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, &TSetPasswordForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    // The layout dictates the size, so longer translated labels widen the dialog and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ApplyLanguageResources();
}

void TSetPasswordForm::ApplyLanguageResources() {
    setWindowTitle(m_context.Text(res::text::ChangePasswordCaption, "Change password"));
    LabelOld->setText(m_context.Text(res::text::OldPassword, "Old password"));
    LabelNew->setText(m_context.Text(res::text::NewPassword, "New password"));
    LabelVerifying->setText(m_context.Text(res::text::ConfirmPassword, "Confirm new password"));
    BtnOk->setText(m_context.Text(res::text::WordOk, BtnOk->text()));
    BtnCancel->setText(m_context.Text(res::text::WordCancel, BtnCancel->text()));
}

void TSetPasswordForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TSetPasswordForm::FormShow() {
    EditOldPassword->clear();
    EditNewPassword->clear();
    EditVerifyPassword->clear();
    // With no password set there is no old one to type. The disabled field stays empty, and so
    // equals the empty stored password when BtnOkClick compares them.
    const bool set = !m_password.empty();
    LabelOld->setEnabled(set);
    EditOldPassword->setEnabled(set);
    (set ? EditOldPassword : EditNewPassword)->setFocus();
}

void TSetPasswordForm::BtnOkClick() {
    // The old password is checked first; a wrong one leaves the dialog open with the fields as
    // typed.
    if (EditOldPassword->text().toStdString() != m_password) {
        m_context.Message(res::LoadLangText(m_context.language, res::text::MessageWrongPassword), this);
        return;
    }
    const std::string confirmed = EditVerifyPassword->text().toStdString();
    if (EditNewPassword->text().toStdString() != confirmed) {
        m_context.Message(res::LoadLangText(m_context.language, res::text::MessagePasswordMismatch), this);
        // Only the confirmation is emptied, so the user can retype it and keep the other two
        // entries.
        EditVerifyPassword->clear();
        return;
    }
    // The fields take password text only; text set around them is refused.
    if (!IsPasswordText(confirmed)) return;
    // The string is written before accept ends the dialog, so the caller finds the new password
    // there as soon as the modal run returns.
    m_password = confirmed;
    accept();
}

}  // namespace app
