#pragma once
// The player's menus made of the hidden form's actions: the hidden form's
// own main menu (never shown; its items exist to carry keys), the panel's
// option menu behind its settings button and its DVD menu behind the menu
// button.
#include <QMenu>
#include <functional>
#include <span>

#include "Actions.h"

namespace app {

struct HiddenMenu {
    const char* name;
    const char* caption;
    std::span<const ActionId> items;
};

// The hidden form's main menu, submenu by submenu.
std::span<const HiddenMenu> HiddenMenus();

// The order in which actions claim keys: the main menu's items first, then
// the action list.
std::span<const ActionId> KeyClaimOrder();

using ActionLookup = std::function<QAction*(ActionId)>;

// Fills `main_menu` with the hidden submenus.
void BuildHiddenMenu(QMenu& main_menu, const ActionLookup& action);

// The option menu: play new disc, play file, configuration, the skins
// submenu, help, technical support, the web page, about, exit. `skins` and
// `support` are the panel's own entries.
void BuildOptionMenu(QMenu& popup, const ActionLookup& action, QMenu* skins, QAction* support);

// The DVD menu: root, chapter, audio, subpicture and angle menus.
void BuildDvdMenu(QMenu& popup, const ActionLookup& action);

}  // namespace app
