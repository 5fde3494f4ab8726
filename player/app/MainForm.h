#pragma once
// The hidden form that holds the player's actions: every keyboard shortcut
// and every command the panel's buttons and menus share with the keys is
// one of its actions, found by name. Its keys come from the language
// library; the panel and the video window hand it their keys through its
// key router, and it hands the commands to the panel.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Actions.h"
#include "KeyRouter.h"
#include "Library.h"
#include "PlayerCommands.h"

namespace app {

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The action or key-owning menu item of a name; null for an unknown name.
    QAction* Action(const std::string& name) const;
    QAction* Action(ActionId id) const { return m_actions[static_cast<int>(id)]; }
    // Whether the form may close (it always may).
    bool CloseQuery() const { return true; }

    // The main menu whose items carry keys; never shown.
    QMenu& MainMenu() { return m_main_menu; }

    // Keys, hints and captions from the language library (null: none, so
    // only the form's own keys).
    void ApplyLanguageResources(const platform::Library* library);

    // Where commands go and what they depend on.
    void SetCommandSink(CommandSink sink) { m_sink = std::move(sink); }
    void SetContext(std::function<PlayerContext()> context) { m_context = std::move(context); }

    // The command a key makes in `context`; none when no action owns the
    // key, the owning action is disabled, or it does nothing there.
    std::optional<CommandCall> Route(QKeyCombination key, const PlayerContext& context) const;
    // Runs an action's command in the current state (a key or a menu click).
    void Execute(ActionId id);

    // Commands another window serves (the settings and about boxes, the
    // video window's full screen); one without a handler does nothing.
    void SetCommandHandler(Command command, std::function<void(const CommandCall&)> handler) {
        m_handlers[command] = std::move(handler);
    }
    // Runs the handler of `call`'s command; false when there is none.
    bool RunHandler(const CommandCall& call) const;

    KeyRouter& Router() { return *m_router; }
    // The router takes the keys of `window` (the panel, the video window).
    void WatchKeys(QWidget* window) { m_router->Watch(window); }

    // The panel shows, the panel takes the focus, and closing closes it.
    void SetPanel(QWidget* panel) { m_panel = panel; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::optional<CommandCall> Resolve(ActionId id, const PlayerContext& context) const;
    void BindKeys();
    PlayerContext Context() const { return m_context ? m_context() : PlayerContext{}; }

    QAction* m_actions[kActionCount] = {};
    std::map<std::string, QAction*> m_by_name;
    QMenu m_main_menu;
    std::unique_ptr<KeyRouter> m_router;
    CommandSink m_sink;
    std::map<Command, std::function<void(const CommandCall&)>> m_handlers;
    std::function<PlayerContext()> m_context;
    QPointer<QWidget> m_panel;
};

}  // namespace app
