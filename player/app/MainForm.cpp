/*
 * Turns keys and menu clicks into player commands. One QAction is made for each table entry; the
 * key router or a trigger leads to Execute, which resolves the action against the current player
 * context and passes the resulting call to the sink. Shortcuts are first taken from the table and
 * later from the language library, and the router must be bound again after each change. The
 * window itself stays one pixel large and passes showing, activation and closing on to the panel.
 */
#include "MainForm.h"

#include <QCloseEvent>
#include <QPointer>

#include "MainMenus.h"
#include "ResourceText.h"
#include "ShortcutText.h"

namespace app {

// The order matters: the hidden menu looks up finished actions, and BindKeys needs both the router
// and the actions' shortcuts.
TMainForm::TMainForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("MainForm");
    // Never seen: one pixel in the corner.
    setGeometry(0, 0, 1, 1);
    for (const ActionEntry& entry : ActionTable()) {
        auto* action = new QAction(QString::fromLatin1(entry.fallback), this);
        action->setObjectName(entry.name);
        action->setShortcut(res::ShortcutFromText(entry.form_key));
        // The key router runs the actions; Qt's own shortcut map must not
        // (it would stay silent on a key two actions share).
        action->setShortcutContext(Qt::WidgetShortcut);
        // The id is copied into the handler, so it does not depend on the loop's entry.
        connect(action, &QAction::triggered, this, [this, id = entry.id] { Execute(id); });
        addAction(action);
        m_actions[static_cast<int>(entry.id)] = action;
        m_by_name[entry.name] = action;
    }
    BuildHiddenMenu(m_main_menu, [this](ActionId id) { return Action(id); });
    m_router = std::make_unique<KeyRouter>([this](ActionId id) { Execute(id); });
    m_router->Watch(this);
    BindKeys();
}

TMainForm::~TMainForm() = default;

QAction* TMainForm::Action(const std::string& name) const {
    const auto it = m_by_name.find(name);
    return it == m_by_name.end() ? nullptr : it->second;
}

// Can be called again for another language. An empty caption keeps the text shown before, and an
// entry without a key number keeps its present shortcut.
void TMainForm::ApplyLanguageResources(const platform::Library* library) {
    for (const ActionEntry& entry : ActionTable()) {
        QAction* action = Action(entry.id);
        if (entry.caption != kNoText) {
            const QString caption = res::LoadLangText(library, entry.caption);
            if (!caption.isEmpty()) action->setText(caption);
        }
        if (entry.hint != kNoText) {
            const QString hint = res::LoadLangText(library, entry.hint);
            action->setToolTip(hint);
            // Runs after the caption step, so for these entries a hint that is present replaces
            // the caption.
            if (entry.hint_is_caption && !hint.isEmpty()) action->setText(hint);
        }
        // A text the conversion does not understand, or a missing one,
        // leaves the action without a key.
        if (entry.key != kNoText) action->setShortcut(res::ShortcutFromText(res::LoadLangString(library, entry.key)));
    }
    // The router holds keys read at binding time, so new shortcuts take effect only through this
    // call.
    BindKeys();
}

void TMainForm::BindKeys() {
    // Only the first combination of a shortcut is used; Key_unknown stands for an action without a
    // key.
    m_router->Bind(KeyClaimOrder(), [this](ActionId id) {
        const QKeySequence key = Action(id)->shortcut();
        return key.isEmpty() ? QKeyCombination(Qt::Key_unknown) : key[0];
    });
    // A language library may give one key to two actions; the earlier one
    // keeps it, and the loss is told.
    for (const auto& [id, key] : m_router->Shadowed()) {
        // Read without a check: a key is shadowed only because another action already owns it.
        const ActionId owner = *m_router->Owner(key);
        if (!SharesKeyByDesign(id, owner))
            qWarning("Key %s of %s is taken by %s", qPrintable(QKeySequence(key).toString()), ActionInfo(id).name,
                     ActionInfo(owner).name);
    }
}

std::optional<CommandCall> TMainForm::Resolve(ActionId id, const PlayerContext& context) const {
    const std::optional<CommandCall> call = ActionCall(id, context);
    // The enabled state is read from the action GateOf names for this call, which need not be the
    // action that was asked for.
    if (!call || !Action(GateOf(id, *call))->isEnabled()) return std::nullopt;
    return call;
}

// Only answers what a key would do; running it is left to Execute.
std::optional<CommandCall> TMainForm::Route(QKeyCombination key, const PlayerContext& context) const {
    const std::optional<ActionId> owner = m_router->Owner(key);
    if (!owner) return std::nullopt;
    return Resolve(*owner, context);
}

void TMainForm::Execute(ActionId id) {
    const std::optional<CommandCall> call = Resolve(id, Context());
    if (call && m_sink) m_sink(*call);
}

bool TMainForm::RunHandler(const CommandCall& call) const {
    const auto it = m_handlers.find(call.command);
    // An empty function stored for a command counts as no handler.
    if (it == m_handlers.end() || !it->second) return false;
    it->second(call);
    return true;
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_panel) m_panel->show();
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The hidden form never keeps the focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_panel && m_panel->isVisible())
        m_panel->activateWindow();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A panel already hidden is not asked to close. The request is queued, so it runs after this
    // close event has returned, and the guarded pointer covers a panel deleted in the meantime.
    if (m_panel && m_panel->isVisible()) {
        QPointer<QWidget> panel = m_panel;
        QMetaObject::invokeMethod(
            m_panel, [panel] { if (panel) panel->close(); }, Qt::QueuedConnection);
    }
}

}  // namespace app
