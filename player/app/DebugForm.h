#pragma once
// TDebugForm: an empty diagnostic window with one text box; nothing in the
// player writes to it or shows it.
#include <QDialog>
#include <QPlainTextEdit>

namespace app {

class TDebugForm : public QDialog {
    Q_OBJECT
public:
    explicit TDebugForm(QWidget* parent = nullptr);
    QPlainTextEdit* Memo1;
};

}  // namespace app
