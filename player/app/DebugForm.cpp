/*
 * Builds a dialog whose read-only text box fills a 480 by 320 window; Qt frees the parented
 * children.
 */
#include "DebugForm.h"

#include <QVBoxLayout>

namespace app {

TDebugForm::TDebugForm(QWidget* parent) : QDialog(parent) {
    setObjectName("DebugForm");
    setWindowTitle("DebugForm");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    resize(480, 320);
}

}  // namespace app
