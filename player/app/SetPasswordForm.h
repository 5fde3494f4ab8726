#pragma once
// TSetPasswordForm: sets, changes or clears the parental password held by
// the control panel. The old password is asked for only when one is set;
// the new one must be typed twice alike. The panel writes the password file
// when the program closes.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "DialogContext.h"

namespace app {

class TSetPasswordForm : public QDialog {
    Q_OBJECT
public:
    TSetPasswordForm(const DialogContext& context, std::string& password, QWidget* parent = nullptr);

    QLabel* LabelOld;
    QLabel* LabelNew;
    QLabel* LabelVerifying;
    QLineEdit* EditOldPassword;
    QLineEdit* EditNewPassword;
    QLineEdit* EditVerifyPassword;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;

    void ApplyLanguageResources();
    void FormShow();
    void BtnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const DialogContext& m_context;
    std::string& m_password;
};

}  // namespace app
