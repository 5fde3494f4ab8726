#pragma once
// What the player's dialogs take from the window that opens them: the
// language library for their texts, the product name for message captions,
// and how a modal dialog and a message box are shown. The panel shows them
// for real; tests answer them from a script.
#include <QDialog>
#include <QLineEdit>
#include <QString>
#include <functional>

#include "Library.h"

namespace app {

struct DialogContext {
    const platform::Library* language = nullptr;
    QString product_name = "Orvex";
    // Shows `dialog` modally and answers its result; empty: QDialog::exec.
    std::function<int(QDialog& dialog)> run_modal;
    // A system-modal message box (text, caption); empty: a real box.
    std::function<void(const QString& text, const QString& caption)> message_box;

    int RunModal(QDialog& dialog) const;
    // A message box over `parent` (the dialog that has something to say).
    void Message(const QString& text, QWidget* parent = nullptr) const;
    // Text `id` of the language library; `own` when the library has none,
    // so a control keeps its own caption.
    QString Text(unsigned id, const QString& own = {}) const;
};

// A password field: at most 8 printable ASCII characters, shown as '*'.
void MakePasswordField(QLineEdit& edit);

}  // namespace app
