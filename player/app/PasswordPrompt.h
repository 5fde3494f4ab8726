#pragma once
// TPasswordForm: asks for the parental password before the settings dialog
// accepts a higher parental level. It ends with Accepted only when the typed
// text is the panel's password, exactly (case counts); a wrong password
// shows the wrong-password message and ends with Rejected.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "DialogContext.h"

namespace app {

class TPasswordForm : public QDialog {
    Q_OBJECT
public:
    TPasswordForm(const DialogContext& context, const std::string& password, QWidget* parent = nullptr);
    // The password field's least width, and the room a title bar takes
    // beside its title (icon and buttons).
    static constexpr int kFieldWidth = 160;
    static constexpr int kTitleBarAllowance = 140;

    QLabel* LabelPassword;
    QLineEdit* EditPassword;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;

    void ApplyLanguageResources();
    void FormShow();
    void BtnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const DialogContext& m_context;
    const std::string& m_password;  // the panel's, read at each check
};

}  // namespace app
