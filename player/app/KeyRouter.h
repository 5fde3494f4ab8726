#pragma once
// The one place that decides what a key does in the player's windows. Keys
// belong to the hidden form's actions; where two actions carry the same
// key, the one earlier in the claiming order owns it, and the action itself
// then decides by the player's state (Enter plays, and playing a DVD menu
// selects its button; Left and Right are the volume, and move a DVD menu's
// cursor while one is shown). The router takes the keys of the windows it
// watches before Qt's shortcut handling sees them, so a shared key is never
// lost as an ambiguous shortcut.
#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "Actions.h"

namespace app {

class KeyRouter : public QObject {
    Q_OBJECT
public:
    // Runs the action that owns a key.
    using Runner = std::function<void(ActionId)>;

    explicit KeyRouter(Runner runner, QObject* parent = nullptr);

    // The key as the tables keep it: the keypad's Enter is Enter, and a key
    // means the same on the keypad as elsewhere.
    static QKeyCombination Normal(QKeyCombination key);

    // Rebuilds the key table: the first action in `order` that carries a key owns it.
    void Bind(std::span<const ActionId> order, const std::function<QKeyCombination(ActionId)>& key_of);
    std::optional<ActionId> Owner(QKeyCombination key) const;
    // Actions whose key an earlier action owns, with that key.
    const std::vector<std::pair<ActionId, QKeyCombination>>& Shadowed() const { return m_shadowed; }

    // Takes the keys of `window` and its children from now on.
    void Watch(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Watches(QObject* receiver) const;

    Runner m_runner;
    std::map<int, ActionId> m_owners;  // by QKeyCombination::toCombined()
    std::vector<std::pair<ActionId, QKeyCombination>> m_shadowed;
    std::vector<QPointer<QWidget>> m_windows;
};

}  // namespace app
