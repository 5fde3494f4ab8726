#pragma once
// TMessageForm: the player's own message box at the right edge of the
// screen. Mode 0 shows OK, mode 1 Yes and No, any other mode no button (the
// caller closes it). Callers copy one of the hidden labels' texts into
// LabelMessage and show the form modally; the result is 1 (OK), 6 (Yes) or
// 7 (No).
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "DialogContext.h"

namespace app {

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kResultOk = 1, kResultYes = 6, kResultNo = 7;
    static constexpr int kModeOk = 0, kModeYesNo = 1;
    static constexpr int kButtonGap = 8;

    explicit TMessageForm(const DialogContext& context, QWidget* parent = nullptr);

    int Mode = kModeOk;
    QLabel* LabelMessage;
    QLabel* LabelDriveNotReady;
    QLabel* LabelHistorySearch;
    QLabel* LabelSetPassword;
    QLabel* LabelVpmOpenError;
    QLabel* LabelConfigReset;
    QPushButton* BtnOk;
    QPushButton* BtnYes;
    QPushButton* BtnNo;

    void ApplyLanguageResources();
    void FormShow();
    // Shows `text` modally in `mode`; the answer as above.
    int Ask(const QString& text, int mode);

    // Escape answers No to a question and closes a plain message.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const DialogContext& m_context;
};

}  // namespace app
