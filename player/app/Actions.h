#pragma once
// The hidden form's actions and the menu items that own keys of their own:
// their names, where their keys, hints and captions come from in the
// language library, and what each one asks of the panel.
#include <optional>
#include <span>

#include "PlayerCommands.h"
#include "ResourceIds.h"

namespace app {

// In the form's declaration order: the action list first, then the menu
// items with keys of their own.
enum class ActionId {
    Mute, Help, Play, Stop, Pause, Next, Previous, ForwardScan, BackwardScan, SlowForward, ResetDisc, PlayFile,
    Config, About, Exit, Minimize, TitleMenu, RootMenu, Up, Down, Left, Right, Select, Resume, GoUp, Step,
    FullScreen, VolumeUp, VolumeDown, Eject, Web, ChapterMenu, AudioMenu, SubpictureMenu, AngleMenu,
    MenuLanguage, MenuSubpicture, MenuAngle, MenuCapture, MenuOriginalSize, MenuFastForward,
    MenuNumber0, MenuNumber1, MenuNumber2, MenuNumber3, MenuNumber4, MenuNumber5, MenuNumber6, MenuNumber7,
    MenuNumber8, MenuNumber9,
};
inline constexpr int kActionCount = static_cast<int>(ActionId::MenuNumber9) + 1;

inline constexpr res::Id kNoText = 0;

struct ActionEntry {
    ActionId id;
    const char* name;
    res::Id key;            // language text holding the key; kNoText: the form's own key
    const char* form_key;   // the form's own key, in the shortcut text form; empty: none
    res::Id caption;        // applied first
    res::Id hint;           // the tooltip
    bool hint_is_caption;   // the hint also becomes the caption, last
    const char* fallback;   // caption when no text gives one
};

// Every action and key-owning menu item, in ActionId order.
std::span<const ActionEntry> ActionTable();
const ActionEntry& ActionInfo(ActionId id);
bool IsMenuNumber(ActionId id);
int MenuNumberTag(ActionId id);

// What the action or menu item asks of the panel in this state; none when
// it does nothing here.
std::optional<CommandCall> ActionCall(ActionId id, const PlayerContext& context);

// The action whose enabled state decides whether `call`, made by `id`, may
// run: the volume keys that move a DVD menu's cursor answer to the cursor
// actions, not to the mixer.
ActionId GateOf(ActionId id, const CommandCall& call);

// Whether `shadowed` gives its key to `owner` on purpose: Enter plays (and
// playing a DVD menu selects), the volume keys move a DVD menu's cursor.
bool SharesKeyByDesign(ActionId shadowed, ActionId owner);

}  // namespace app
