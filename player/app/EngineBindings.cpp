/*
 * Carries the panel's calls to the engine components and brings their messages, errors and disc
 * events back. A posted message crosses to the GUI thread as a queued call and reaches the video
 * window as a signal, while errors go to one handler per component. Title, chapter, stream and
 * similar numbers are checked before they are cast to unsigned. The factory functions at the end
 * hand out the finished bindings.
 */
#include "EngineBindings.h"

#include "CdAudioBinding.h"

#include <QMetaObject>
#include "OverlayForm.h"
#include <utility>

namespace app {

namespace {

// Stream, angle and language numbers are never negative on the engines'
// side; a negative panel number is no stream.
bool Valid(int n) { return n >= 0; }

}  // namespace

void VideoWindowTarget::post(platform::Message message) {
    // Runs on the engine's thread; the queued call never waits for the GUI
    // and is dropped by Qt if this target is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, message = std::move(message)] {
            // Tested on delivery, not on posting: the window may have died while the call was
            // queued, and m_window belongs to the GUI thread.
            if (m_window) emit Arrived(message);
        },
        Qt::QueuedConnection);
}

void VideoWindowTarget::Bind(QWidget* window) {
    if (window == m_window) return;
    // Drops all receivers of Arrived, not just the old video window, so anything else listening
    // has to connect again after a change of window.
    disconnect(this, &VideoWindowTarget::Arrived, nullptr, nullptr);
    m_window = window;
    // Another kind of widget is still remembered as the window, but gets no connection here.
    if (auto* video = qobject_cast<TOverlayForm*>(window))
        connect(this, &VideoWindowTarget::Arrived, video, &TOverlayForm::EngineMessage);
}

namespace {

// Right and bottom lie one past the last pixel, unlike QRect::right(): left 10 and width 100 give
// 110, not 109.
orvex::Rect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Every component posts to its video window through a target it owns.
template <class Component>
void BindDisplay(VideoWindowTarget& target, Component& component, QWidget* display) {
    // A null display changes nothing: the earlier window and the component's target stay in place.
    if (!display) return;
    target.Bind(display);
    component.SetDisplayHwnd(&target);
}

// Hands a component's error signal to the panel's handler, replacing the
// one given before; an empty handler only disconnects.
template <class Component>
void RouteErrors(Component& component, void (Component::*signal)(Component*, std::int32_t),
                 std::function<void(std::uint32_t)> handler) {
    // Clears all connections of this signal, including any made elsewhere, so two handlers never
    // report the same error.
    QObject::disconnect(&component, signal, nullptr, nullptr);
    // With no receiver object given, the lambda runs on the emitting thread and stays connected
    // until replaced or the component dies. What the handler captures must last that long.
    if (handler)
        QObject::connect(&component, signal, [handler = std::move(handler)](Component*, std::int32_t code) {
            // The cast keeps all 32 bits: -1 arrives as 0xFFFFFFFF.
            handler(static_cast<std::uint32_t>(code));
        });
}

}  // namespace

DiscManagerBinding::DiscManagerBinding() {
    // 2 and 3 match MediaEvent::NewMedia and MediaEvent::MediaRemoval. A newer event overwrites an
    // unread one.
    QObject::connect(&m_component, &TDiscManager::OnDiscInserted, [this](TDiscManager*) { m_pending = 2; });
    QObject::connect(&m_component, &TDiscManager::OnDiscEjected, [this](TDiscManager*) { m_pending = 3; });
}

int DiscManagerBinding::GetMediaEvent() {
    // Signals raised inside Run have set m_pending by the time it is read below. The exchange then
    // empties it, so an event is reported once; an insertion and an ejection within one Run give
    // just 3.
    m_component.Run();
    return std::exchange(m_pending, 0);
}

void NavigatorBinding::SetDisplay(QWidget* display) { BindDisplay(m_display, m_component, display); }

bool NavigatorBinding::PlayFileDs(const std::string& file_name) {
    // Without a bound media graph nothing plays, though the call answers 0.
    if (m_component.GraphMode() == 0 || m_component.GraphPlayer() == nullptr) return false;
    // The graph's Play answers 1 when the file runs and 0 when it does not.
    return m_component.PlayFileDs(file_name.c_str()) != 0;
}

void NavigatorBinding::SetTitle(int title) {
    // Title 0 passes. Without the check, -1 would become 4294967295 in the cast.
    if (Valid(title)) m_component.SetTitle(static_cast<std::uint32_t>(title));
}

void NavigatorBinding::MenuCall(int menu) {
    if (Valid(menu)) m_component.MenuCall(static_cast<std::uint32_t>(menu));
}

void NavigatorBinding::SelectButton(int kind, int number) {
    if (Valid(number)) m_component.SelectButton(kind, static_cast<std::uint32_t>(number));
}

void NavigatorBinding::SetPartOfTitle(int chapter) {
    if (Valid(chapter)) m_component.SetPartOfTitle(static_cast<std::uint32_t>(chapter));
}

std::string NavigatorBinding::GetAudioStreamString(int n) {
    // A negative number gives an empty string without asking the component.
    return Valid(n) ? m_component.GetAudioStreamString(static_cast<std::uint32_t>(n)) : std::string();
}

void NavigatorBinding::SetAudioStream(int n) {
    if (Valid(n)) m_component.SetAudioStream(static_cast<std::uint32_t>(n));
}

std::string NavigatorBinding::GetSubpictureStreamString(int n) {
    return Valid(n) ? m_component.GetSubpictureStreamString(static_cast<std::uint32_t>(n)) : std::string();
}

void NavigatorBinding::SetSubpictureStream(int n) {
    if (Valid(n)) m_component.SetSubpictureStream(static_cast<std::uint32_t>(n));
}

void NavigatorBinding::SetAngle(int n) {
    if (Valid(n)) m_component.SetAngle(static_cast<std::uint32_t>(n));
}

std::string NavigatorBinding::GetMenuLanguageString(int n) {
    return Valid(n) ? m_component.GetMenuLanguageString(static_cast<std::uint32_t>(n)) : std::string();
}

void NavigatorBinding::SetVideoScanMode(int mode) {
    if (Valid(mode)) m_component.SetVideoScanMode(static_cast<std::uint32_t>(mode));
}

void NavigatorBinding::SetParentalLevel(int level) {
    if (Valid(level)) m_component.SetParentalLevel(static_cast<std::uint32_t>(level));
}

void VcdNavigatorBinding::SetDisplay(QWidget* display) { BindDisplay(m_display, m_component, display); }

void VcdNavigatorBinding::MenuCall(int kind, int argument) {
    // One negative number drops the whole call.
    if (Valid(kind) && Valid(argument))
        m_component.MenuCall(static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(argument));
}

void FilePlayerBinding::SetDisplay(QWidget* display) { BindDisplay(m_display, m_component, display); }

// --- video window and engine errors ---

void NavigatorBinding::UpdateWindow(const QRect& r) { m_component.UpdateWindow(ToRect(r)); }

void NavigatorBinding::PaintColorKey(const QRect* r) {
    if (r) m_component.PaintColorKey(ToRect(*r));
}

void NavigatorBinding::SetErrorHandler(std::function<void(std::uint32_t)> handler) {
    RouteErrors(m_component, &TNavigator::OnNavError, std::move(handler));
}

void VcdNavigatorBinding::UpdateWindow(const QRect& r) { m_component.UpdateWindow(ToRect(r)); }

void VcdNavigatorBinding::PaintColorKey(const QRect* r) {
    if (r) m_component.PaintColorKey(ToRect(*r));
}

void VcdNavigatorBinding::SetErrorHandler(std::function<void(std::uint32_t)> handler) {
    RouteErrors(m_component, &TCdpilotigator::OnVcdNavError, std::move(handler));
}

void FilePlayerBinding::UpdateWindow(const QRect& r) { m_component.UpdateWindow(ToRect(r)); }

void FilePlayerBinding::PaintColorKey(const QRect* r) {
    if (!r) return;
    // This component takes the rectangle by address, so it needs a named object; the pointer is
    // good only during the call.
    const orvex::Rect rect = ToRect(*r);
    m_component.PaintColorKey(&rect);
}

void FilePlayerBinding::SetErrorHandler(std::function<void(std::uint32_t)> handler) {
    RouteErrors(m_component, &TDvdFilePlay::OnError, std::move(handler));
}

std::unique_ptr<DiscManagerComponent> EngineBindings::CreateDiscManager() {
    return std::make_unique<DiscManagerBinding>();
}

std::unique_ptr<NavigatorComponent> EngineBindings::CreateNavigator() { return std::make_unique<NavigatorBinding>(); }

std::unique_ptr<VcdNavigatorComponent> EngineBindings::CreateVcdNavigator() {
    return std::make_unique<VcdNavigatorBinding>();
}

std::unique_ptr<FilePlayerComponent> EngineBindings::CreateFilePlayer() {
    return std::make_unique<FilePlayerBinding>();
}

std::unique_ptr<CdAudioComponent> EngineBindings::CreateCdAudio() { return std::make_unique<CdAudioBinding>(); }

}  // namespace app
