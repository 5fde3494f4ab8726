/*
 * Keeps a table from key combinations to actions and applies it through an event filter installed
 * on the whole application. Bind fills the table and Watch names the windows; until both have run,
 * no key is taken. Bind and Owner both put keys through Normal, so a stored key and a pressed one
 * compare alike.
 */
#include "KeyRouter.h"

#include <QApplication>
#include <QKeyEvent>

namespace app {

KeyRouter::KeyRouter(Runner runner, QObject* parent) : QObject(parent), m_runner(std::move(runner)) {
    // Application-wide, so the keys of a watched window's children come here
    // before Qt's shortcut map; other windows (dialogs, menus) keep theirs.
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

QKeyCombination KeyRouter::Normal(QKeyCombination key) {
    const Qt::Key k = key.key() == Qt::Key_Enter ? Qt::Key_Return : key.key();
    return QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, k);
}

void KeyRouter::Bind(std::span<const ActionId> order, const std::function<QKeyCombination(ActionId)>& key_of) {
    m_owners.clear();
    m_shadowed.clear();
    for (ActionId id : order) {
        const QKeyCombination key = key_of(id);
        // An action without a key is left out, so it neither owns a key nor counts as shadowed.
        if (key.key() == Qt::Key_unknown || key.toCombined() == 0) continue;
        const int combined = Normal(key).toCombined();
        // emplace keeps an existing entry and reports false, so the earlier action stays the
        // owner.
        if (!m_owners.emplace(combined, id).second) m_shadowed.emplace_back(id, Normal(key));
    }
}

std::optional<ActionId> KeyRouter::Owner(QKeyCombination key) const {
    const auto it = m_owners.find(Normal(key).toCombined());
    if (it == m_owners.end()) return std::nullopt;
    return it->second;
}

void KeyRouter::Watch(QWidget* window) {
    if (window && !Watches(window)) m_windows.emplace_back(window);
}

bool KeyRouter::Watches(QObject* receiver) const {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) return false;
    const QWidget* window = widget->window();
    // A destroyed window leaves a null QPointer, which never equals the window looked for here.
    for (const QPointer<QWidget>& watched : m_windows)
        if (watched == window) return true;
    return false;
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    if (!Watches(watched)) return false;
    auto* key_event = static_cast<QKeyEvent*>(event);
    const std::optional<ActionId> owner = Owner(key_event->keyCombination());
    if (!owner) return false;
    // Claiming the override keeps Qt's shortcut map out; the key press
    // that follows runs the action.
    key_event->accept();
    // One stroke can bring both event types; running on KeyPress alone keeps the action from
    // running twice.
    if (type == QEvent::KeyPress && m_runner) m_runner(*owner);
    return true;
}

}  // namespace app
