/*
 * Builds the player's menus from actions supplied by a lookup function, and derives from the
 * hidden menus the order in which actions claim their keys. One constant table feeds both, so
 * moving an item there can change which of two actions keeps a shared key. The popups hold the
 * same QAction objects, so a changed text or enabled state shows in each menu.
 */
#include "MainMenus.h"

#include <algorithm>
#include <vector>

namespace app {
namespace {

using A = ActionId;

// The order inside these arrays is also the order of claiming keys.
constexpr A kGeneral[] = {A::Minimize, A::Help, A::Eject};
constexpr A kVolume[] = {A::VolumeDown, A::VolumeUp};
constexpr A kDvdMenu[] = {A::MenuLanguage, A::MenuSubpicture, A::MenuAngle};
constexpr A kOverlay[] = {A::FullScreen};
constexpr A kExtended[] = {A::MenuOriginalSize, A::MenuCapture, A::Config, A::Step, A::MenuFastForward};
constexpr A kVcd20[] = {A::MenuNumber1, A::MenuNumber2, A::MenuNumber3, A::MenuNumber4, A::MenuNumber5,
                        A::MenuNumber6, A::MenuNumber7, A::MenuNumber8, A::MenuNumber9, A::MenuNumber0};

// The spans refer to the arrays above, which live as long as the program.
constexpr HiddenMenu kMenus[] = {
    {"ShortCut1", "General", kGeneral},   {"Volume1", "Volume", kVolume},       {"DVDMenu1", "DVDMenu", kDvdMenu},
    {"Overlay1", "Overlay", kOverlay},    {"Extended1", "Extended", kExtended}, {"VCD201", "VCD20", kVcd20},
};

// Config, for example, stands in the Extended submenu and so claims its key there, ahead of all
// actions found only in the table.
std::vector<ActionId> MakeClaimOrder() {
    std::vector<ActionId> order;
    for (const HiddenMenu& menu : kMenus) order.insert(order.end(), menu.items.begin(), menu.items.end());
    // An action the main menu carries claims its key there, once.
    for (const ActionEntry& entry : ActionTable())
        if (std::find(order.begin(), order.end(), entry.id) == order.end()) order.push_back(entry.id);
    return order;
}

}  // namespace

std::span<const HiddenMenu> HiddenMenus() { return kMenus; }

std::span<const ActionId> KeyClaimOrder() {
    // Built on the first call and then kept, so the returned span stays valid.
    static const std::vector<ActionId> order = MakeClaimOrder();
    return order;
}

void BuildHiddenMenu(QMenu& main_menu, const ActionLookup& action) {
    main_menu.setObjectName("MainMenu");
    for (const HiddenMenu& hidden : kMenus) {
        QMenu* menu = main_menu.addMenu(QString::fromLatin1(hidden.caption));
        menu->setObjectName(hidden.name);
        for (ActionId id : hidden.items) menu->addAction(action(id));
    }
}

void BuildOptionMenu(QMenu& popup, const ActionLookup& action, QMenu* skins, QAction* support) {
    // Emptied first, so the same popup can be filled again without doubled entries.
    popup.clear();
    popup.addAction(action(A::ResetDisc));
    popup.addAction(action(A::PlayFile));
    popup.addSeparator();
    popup.addAction(action(A::Config));
    // The skins submenu and the support entry are left out when null.
    if (skins) popup.addMenu(skins);
    popup.addSeparator();
    popup.addAction(action(A::Help));
    if (support) popup.addAction(support);
    popup.addAction(action(A::Web));
    popup.addSeparator();
    popup.addAction(action(A::About));
    popup.addSeparator();
    popup.addAction(action(A::Exit));
}

void BuildDvdMenu(QMenu& popup, const ActionLookup& action) {
    popup.clear();
    for (A id : {A::RootMenu, A::ChapterMenu, A::AudioMenu, A::SubpictureMenu, A::AngleMenu})
        popup.addAction(action(id));
}

}  // namespace app
