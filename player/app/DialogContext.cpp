/*
 * Shows dialogs and messages through replaceable functions, with Qt's own modal loop when none is
 * set, and looks up their texts with a fallback.
 */
#include "DialogContext.h"

#include <QMessageBox>
#include <QRegularExpressionValidator>

#include "PasswordFile.h"
#include "ResourceText.h"

namespace app {

int DialogContext::RunModal(QDialog& dialog) const { return run_modal ? run_modal(dialog) : dialog.exec(); }

void DialogContext::Message(const QString& text, QWidget* parent) const {
    if (message_box) {
        // `parent` is not handed on here; a replacement sees only the text and the caption.
        message_box(text, product_name);
        return;
    }
    QMessageBox box(QMessageBox::Warning, product_name, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

QString DialogContext::Text(unsigned id, const QString& own) const {
    // An empty answer counts as none, so a blank library text also falls back to `own`.
    const QString text = res::LoadLangText(language, id);
    return text.isEmpty() ? own : text;
}

void MakePasswordField(QLineEdit& edit) {
    edit.setMaxLength(static_cast<int>(kPasswordLimit));
    edit.setEchoMode(QLineEdit::Password);
    // Printable ASCII only: the password file keeps 7 bits a character.
    static const QRegularExpression printable(QString("[\\x20-\\x7e]{0,%1}").arg(kPasswordLimit));
    // The edit owns its validator, while the static expression is built once and shared.
    edit.setValidator(new QRegularExpressionValidator(printable, &edit));
    edit.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

}  // namespace app
