#pragma once
// The hidden form that holds the player's actions: every keyboard shortcut
// and every command the panel's buttons share with the keys is one of its
// actions, found by name.
#include <QAction>
#include <QWidget>
#include <map>
#include <string>

namespace app {

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);

    // The action of a name; null for an unknown name.
    QAction* Action(const std::string& name) const;
    // Whether the form may close (it always may).
    bool CloseQuery() const { return true; }

private:
    std::map<std::string, QAction*> m_actions;
};

}  // namespace app
