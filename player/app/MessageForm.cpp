/*
 * Shows one message with the buttons its mode calls for and hands back the answer as a number. Ask
 * stores the mode and the text, then runs the form modally; showing it goes through showEvent to
 * FormShow, which picks the buttons, sizes the form and places it. A button click, or reject in a
 * mode with buttons, ends the run through done(). The mode has to be set before the form appears,
 * since FormShow reads it at that point.
 */
#include "MessageForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "ResourceIds.h"
#include "ResourceText.h"

namespace app {
namespace {
constexpr int kFormHeight = 100;
constexpr int kSideMargin = 15;  // the form is the message's width plus 30
}  // namespace

TMessageForm::TMessageForm(const DialogContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_context(context) {
    setObjectName("MessageForm");
    setModal(true);
    LabelMessage = new QLabel(this);
    LabelMessage->setObjectName("LabelMessage");
    LabelMessage->setWordWrap(false);
    LabelMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto hidden = [this](const char* name, const QString& text = {}) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->hide();
        return label;
    };
    LabelDriveNotReady = hidden("LabelDriveNotReady");
    LabelHistorySearch = hidden("LabelHistorySearch");
    LabelSetPassword = hidden("LabelSetPassword");
    LabelVpmOpenError = hidden("LabelVpmOpenError");
    LabelConfigReset = hidden("LabelConfigReset", "The settings have been reset to their defaults.");

    BtnOk = new QPushButton("OK", this);
    BtnYes = new QPushButton("&Yes", this);
    BtnNo = new QPushButton("&No", this);
    // In a QDialog a focused push button would otherwise become the default by itself; FormShow
    // names the one Enter presses.
    for (QPushButton* b : {BtnOk, BtnYes, BtnNo}) b->setAutoDefault(false);
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(kResultOk); });
    connect(BtnYes, &QPushButton::clicked, this, [this] { done(kResultYes); });
    connect(BtnNo, &QPushButton::clicked, this, [this] { done(kResultNo); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnYes);
    buttons->addWidget(BtnNo);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kSideMargin, kSideMargin, kSideMargin, 12);
    layout->addWidget(LabelMessage, 1);
    layout->addLayout(buttons);
    // The window is held at the layout's size hint, so the unwrapped message can widen it and the
    // user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumHeight(kFormHeight);
    setWindowTitle(m_context.product_name);
    ApplyLanguageResources();
}

void TMessageForm::ApplyLanguageResources() {
    // Read from the context on each call, so calling again after its language changes reloads
    // these four texts; LabelConfigReset keeps its English text from the constructor.
    const platform::Library* lib = m_context.language;
    using namespace res::text;
    LabelDriveNotReady->setText(res::LoadLangText(lib, MessageDriveNotReady));
    LabelHistorySearch->setText(res::LoadLangText(lib, MessageResumeQuestion));
    LabelSetPassword->setText(res::LoadLangText(lib, MessageEnterParentalPassword));
    LabelVpmOpenError->setText(res::LoadLangText(lib, MessageVideoOutputError));
    setWindowTitle(m_context.product_name);
}

void TMessageForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TMessageForm::FormShow() {
    const bool ok = Mode == kModeOk, yes_no = Mode == kModeYesNo;
    BtnOk->setVisible(ok);
    BtnOk->setEnabled(ok);
    BtnYes->setVisible(yes_no);
    BtnYes->setEnabled(yes_no);
    BtnNo->setVisible(yes_no);
    BtnNo->setEnabled(yes_no);
    BtnYes->setDefault(yes_no);
    BtnOk->setDefault(ok);
    adjustSize();
    // Flush with the right edge of the screen.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (s) {
        const QRect area = s->availableGeometry();
        // right() is the last column inside the area, hence the + 1: with columns 0 to 1919 and a
        // frame 300 wide, x is 1620 and the form ends at 1919. adjustSize comes first because a
        // new text changes the width used here.
        move(area.right() + 1 - frameGeometry().width(), area.top() + (area.height() - frameGeometry().height()) / 2);
    }
    if (ok) BtnOk->setFocus();
    if (yes_no) BtnYes->setFocus();
}

int TMessageForm::Ask(const QString& text, int mode) {
    Mode = mode;
    LabelMessage->setText(text);
    return m_context.RunModal(*this);
}

// QDialog brings Escape and the window's close button here. Its own reject would end with 0, which
// is none of the three results callers expect.
void TMessageForm::reject() {
    if (Mode == kModeYesNo) done(kResultNo);
    else if (Mode == kModeOk) done(kResultOk);
    // Without buttons the caller closes the form.
}

}  // namespace app
