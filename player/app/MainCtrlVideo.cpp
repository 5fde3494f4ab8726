// The panel's side of the video window: the engines' error event and the
// error box, and the colour key message.
#include <QTimer>
#include <functional>
#include <memory>

#include "EngineErrors.h"
#include "MainCtrl.h"
#include "ResourceText.h"

namespace app {

int TMainCtrlForm::ShowEngineError(std::uint32_t code, EngineErrorSource source) {
    const std::optional<EngineErrorAnswer> answer = AnswerForEngineError(code, source);
    if (!answer) return 1;
    StopAndRelease();
    const QString hex = QStringLiteral("0x") + QString::number(code, 16).toUpper();
    QString text = res::LoadLangText(m_language.get(), answer->text);
    if (answer->with_code) text.replace(QStringLiteral("%1"), hex);
    // A library without the text still says that nothing plays, and why.
    if (text.isEmpty()) text = QStringLiteral("Error ") + hex;
    ShowMessage(text, kEngineErrorCaption);
    return 1;
}

void TMainCtrlForm::EngineErrorEvent(std::uint32_t code) {
    // The event fires inside a component's call; the medium is released
    // after that call has returned, never from inside it, and never while
    // a start is under way. An error of a medium that has since been
    // replaced concerns nothing playing now.
    const std::uint32_t serial = MediumSerial;
    auto answer = std::make_shared<std::function<void()>>();
    *answer = [this, code, serial, answer_weak = std::weak_ptr<std::function<void()>>(answer)] {
        if (m_starting) {
            if (auto again = answer_weak.lock()) QTimer::singleShot(kEngineErrorDelayMs, this, [again] { (*again)(); });
            return;
        }
        if (MediumSerial == serial) ShowEngineError(code);
    };
    QTimer::singleShot(kEngineErrorDelayMs, this, [answer] { (*answer)(); });
}

void TMainCtrlForm::EngineErrorMessage() {
    // An engine that posts 2027 failed: whatever its code, the person is told.
    constexpr EngineErrorSource reported = EngineErrorSource::Notification;
    switch (MediaType) {
    case kMediaDvd:
    case kMediaGraph:
        if (m_navigator) ShowEngineError(m_navigator->GetLastError(), reported);
        break;
    case kMediaVcd20:
    case kMediaVcd11:
        if (m_vcd_navigator) ShowEngineError(m_vcd_navigator->GetLastError(), reported);
        break;
    case kMediaFile:
        if (m_file_player) ShowEngineError(m_file_player->GetLastError(), reported);
        break;
    default:
        // No medium of its own: the DVD component answers, as it always did.
        if (m_navigator) ShowEngineError(m_navigator->GetLastError(), reported);
        break;
    }
}

void TMainCtrlForm::WmPaintColorKey(std::intptr_t wparam, const QRect* rect) {
    if (wparam != 0) return;
    m_overlay->PaintColorKey(rect);
}

void TMainCtrlForm::BindEngineErrors() {
    auto handler = [this](std::uint32_t code) { EngineErrorEvent(code); };
    if (m_navigator) m_navigator->SetErrorHandler(handler);
    if (m_vcd_navigator) m_vcd_navigator->SetErrorHandler(handler);
    if (m_file_player) m_file_player->SetErrorHandler(handler);
}

}  // namespace app
