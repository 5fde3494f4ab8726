/*
 * Describes the player's user actions in one constant table and translates an action into the
 * command to carry out. ActionCall() takes the player's state as a context and returns a command
 * with its argument, or nothing when the action does not apply now; it runs nothing itself. The
 * table is indexed directly by ActionId, which the compile-time checks below make sound. Some
 * actions change meaning with the state, and GateOf() and SharesKeyByDesign() hold the rules that
 * follow from this for the volume and cursor actions.
 */
#include "Actions.h"

#include <cassert>

#include "MainCtrl.h"

namespace app {
namespace {

using namespace res::text;
using A = ActionId;

// One row per ActionId, in the order of the enum, because ActionInfo() uses the id as the index. A
// row names its key either through a text id, as Mute does with KeyMute, or as a literal such as
// "Ctrl+D", or has neither; no row has both. kNoText marks a text the action does not have, and
// the last column is its plain English wording.
constexpr ActionEntry kActions[] = {
    {A::Mute, "ActionMute", KeyMute, "", kNoText, HintMute, true, "Mute"},
    {A::Help, "ActionHelp", KeyHelp, "", CaptionHelp, HintHelp, true, "Help"},
    {A::Play, "ActionPlay", KeyPlay, "", kNoText, HintPlay, true, "Play"},
    {A::Stop, "ActionStop", KeyStop, "", kNoText, HintStop, true, "Stop"},
    {A::Pause, "ActionPause", KeyPause, "", kNoText, HintPause, true, "Pause"},
    {A::Next, "ActionNext", KeyNextChapter, "", kNoText, HintNextChapter, true, "Next"},
    {A::Previous, "ActionPrevious", KeyPreviousChapter, "", kNoText, HintPreviousChapter, true, "Previous"},
    {A::ForwardScan, "ActionForwardScan", KeyForwardScan, "", kNoText, HintFastForward, true, "Fast Forward"},
    {A::BackwardScan, "ActionBackwardScan", KeyBackwardScan, "", kNoText, HintRewind, true, "Rewind"},
    {A::SlowForward, "ActionSlowForward", KeySlowForward, "", kNoText, HintSlowForward, true, "Slow Forward"},
    {A::ResetDisc, "ActionResetDisc", kNoText, "Ctrl+D", CaptionPlayDisc, kNoText, false, "Play New Disc"},
    {A::PlayFile, "ActionPlayFile", kNoText, "Ctrl+F", CaptionPlayFile, kNoText, false, "Play File"},
    {A::Config, "ActionConfig", KeyConfiguration, "", CaptionConfiguration, kNoText, false, "Configuration"},
    {A::About, "ActionAbout", kNoText, "", CaptionVersion, kNoText, false, "About"},
    {A::Exit, "ActionExit", kNoText, "Alt+F4", kNoText, HintExit, true, "Exit"},
    {A::Minimize, "ActionMinimize", KeyMinimize, "", CaptionMinimize, HintMinimize, false, "Minimize"},
    {A::TitleMenu, "ActionTitleMenu", KeyTitleMenu, "", kNoText, HintTitleMenu, true, "Title Menu"},
    {A::RootMenu, "ActionRootMenu", KeyRootMenu, "", kNoText, HintRootMenu, true, "Root Menu"},
    {A::Up, "ActionUp", KeyMenuUp, "", kNoText, HintMenuUp, true, "Up"},
    {A::Down, "ActionDown", KeyMenuDown, "", kNoText, HintMenuDown, true, "Down"},
    {A::Left, "ActionLeft", KeyMenuLeft, "", kNoText, HintMenuLeft, true, "Left"},
    {A::Right, "ActionRight", KeyMenuRight, "", kNoText, HintMenuRight, true, "Right"},
    {A::Select, "ActionSelect", KeyMenuSelect, "", kNoText, HintMenuSelect, true, "Select"},
    {A::Resume, "ActionResume", KeyResume, "", CaptionResume, kNoText, false, "Resume"},
    {A::GoUp, "ActionGoUp", KeyGoUp, "", CaptionGoUp, kNoText, false, "Go Up"},
    {A::Step, "ActionStep", KeyStep, "", kNoText, WordStep, true, "Single Step"},
    {A::FullScreen, "ActionFullScreen", KeyFullScreen, "", CaptionFullScreen, kNoText, false, "Full Screen"},
    {A::VolumeUp, "ActionVolumeUp", KeyVolumeUp, "", CaptionVolumeUp, HintVolumeUp, false, "Volume Up"},
    {A::VolumeDown, "ActionVolumeDown", KeyVolumeDown, "", CaptionVolumeDown, HintVolumeDown, false, "Volume Down"},
    {A::Eject, "ActionEject", KeyEject, "", CaptionEject, kNoText, false, "Eject"},
    {A::Web, "ActionWeb", kNoText, "", CaptionWeb, kNoText, false, "Orvex on the Web"},
    {A::ChapterMenu, "ActionChapterMenu", kNoText, "", CaptionChapterMenu, kNoText, false, "Chapter Menu"},
    {A::AudioMenu, "ActionAudioMenu", kNoText, "", CaptionAudioMenu, kNoText, false, "Audio Menu"},
    {A::SubpictureMenu, "ActionSubpictureMenu", kNoText, "", CaptionSubpictureMenu, kNoText, false, "Subpicture Menu"},
    {A::AngleMenu, "ActionAngleMenu", kNoText, "", CaptionAngleMenu, kNoText, false, "Angle Menu"},
    {A::MenuLanguage, "MenuLanguage", KeyAudioLanguage, "", CaptionLanguage, kNoText, false, "Language"},
    {A::MenuSubpicture, "MenuSubpicture", KeySubpicture, "", CaptionSubpicture, kNoText, false, "Subpicture"},
    {A::MenuAngle, "MenuAngle", KeyAngle, "", CaptionAngle, kNoText, false, "Angle"},
    {A::MenuCapture, "MenuCapture", KeyCapture, "", CaptionCapture, kNoText, false, "Capture"},
    {A::MenuOriginalSize, "MenuOriginalSize", KeyOriginalSize, "", CaptionOriginalSize, kNoText, false, "Original Size"},
    {A::MenuFastForward, "MenuFastForward", kNoText, "", CaptionFastForward, kNoText, false, "Fast Forward"},
    {A::MenuNumber0, "MenuNumber0", kNoText, "0", kNoText, kNoText, false, "0"},
    {A::MenuNumber1, "MenuNumber1", kNoText, "1", kNoText, kNoText, false, "1"},
    {A::MenuNumber2, "MenuNumber2", kNoText, "2", kNoText, kNoText, false, "2"},
    {A::MenuNumber3, "MenuNumber3", kNoText, "3", kNoText, kNoText, false, "3"},
    {A::MenuNumber4, "MenuNumber4", kNoText, "4", kNoText, kNoText, false, "4"},
    {A::MenuNumber5, "MenuNumber5", kNoText, "5", kNoText, kNoText, false, "5"},
    {A::MenuNumber6, "MenuNumber6", kNoText, "6", kNoText, kNoText, false, "6"},
    {A::MenuNumber7, "MenuNumber7", kNoText, "7", kNoText, kNoText, false, "7"},
    {A::MenuNumber8, "MenuNumber8", kNoText, "8", kNoText, kNoText, false, "8"},
    {A::MenuNumber9, "MenuNumber9", kNoText, "9", kNoText, kNoText, false, "9"},
};
// The array takes its size from its rows, so an id added without a row, or a row without an id,
// stops the build here.
static_assert(std::size(kActions) == kActionCount);

// Compares each row's id with its index: Play stands third, so its value must be 2. Reading up to
// kActionCount stays inside the array because the size was checked just above.
constexpr bool TableInOrder() {
    for (int i = 0; i < kActionCount; ++i)
        if (static_cast<int>(kActions[i].id) != i) return false;
    return true;
}
static_assert(TableInOrder(), "the action table follows ActionId");

}  // namespace

// The span refers to a constant with static lifetime, so callers may keep it.
std::span<const ActionEntry> ActionTable() { return kActions; }

// The index is not range checked: id must be a real enumerator, not a count or a value cast from
// outside data.
const ActionEntry& ActionInfo(ActionId id) { return kActions[static_cast<int>(id)]; }

// Relies on the ten number ids being consecutive in the enum; an id inserted between them would
// count as a number too.
bool IsMenuNumber(ActionId id) { return id >= A::MenuNumber0 && id <= A::MenuNumber9; }

// Gives the digit as the distance from MenuNumber0, so MenuNumber7 yields 7. Call it only for ids
// that pass IsMenuNumber(); an earlier id would give a negative value.
int MenuNumberTag(ActionId id) { return static_cast<int>(id) - static_cast<int>(A::MenuNumber0); }

// The result depends only on the id and the context, so the same action can give another command,
// or none, once the player's state changes. An empty result means there is nothing to carry out;
// callers must test for it before using the command.
std::optional<CommandCall> ActionCall(ActionId id, const PlayerContext& context) {
    using C = Command;
    // Lets a command through only once context.started is set. The call is built in either case
    // and simply dropped otherwise, so it must stay plain data without side effects.
    auto when_started = [&](CommandCall call) -> std::optional<CommandCall> {
        if (!context.started) return std::nullopt;
        return call;
    };
    switch (id) {
    case A::Mute: return CommandCall{C::Mute};
    case A::Help: return CommandCall{C::ShowHelp};
    case A::Play: return CommandCall{C::Play};
    // The action gives StopAnnounced, not the separate Command::Stop, which no action here
    // produces.
    case A::Stop: return CommandCall{C::StopAnnounced};
    case A::Pause: return CommandCall{C::Pause};
    case A::Next: return CommandCall{C::Next};
    case A::Previous: return CommandCall{C::Previous};
    // Both scans carry the same argument; the direction lies in the command itself.
    case A::ForwardScan: return CommandCall{C::ForwardScan, 2};
    case A::BackwardScan: return CommandCall{C::BackwardScan, 2};
    case A::SlowForward: return CommandCall{C::SlowForward};
    case A::ResetDisc: return CommandCall{C::ResetDisc};
    case A::PlayFile: return CommandCall{C::PlayFile};
    case A::Config: return CommandCall{C::ShowConfig};
    case A::About: return CommandCall{C::ShowAbout};
    case A::Exit: return CommandCall{C::Exit};
    case A::Minimize: return CommandCall{C::Minimize};
    case A::TitleMenu: return CommandCall{C::TitleMenu};
    case A::RootMenu: return CommandCall{C::RootMenu};
    // The four directions share one command and differ only in the argument, which is also how the
    // volume actions below can stand in for two of them.
    case A::Up: return CommandCall{C::Cursor, kMoveUp};
    case A::Down: return CommandCall{C::Cursor, kMoveDown};
    case A::Left: return CommandCall{C::Cursor, kMoveLeft};
    case A::Right: return CommandCall{C::Cursor, kMoveRight};
    case A::Select: return CommandCall{C::Select};
    case A::Resume: return CommandCall{C::Resume};
    case A::GoUp: return CommandCall{C::GoUp};
    case A::Step: return CommandCall{C::Step};
    case A::FullScreen:
        // Without visible video there is no command at all, not even one to leave full screen.
        if (!context.video_visible) return std::nullopt;
        return CommandCall{C::ToggleFullScreen};
    case A::VolumeUp:
        // In a DVD menu the volume actions move the cursor instead: up means right and down means
        // left. This is what lets them share keys with Right and Left, see SharesKeyByDesign().
        return context.in_dvd_menu ? CommandCall{C::Cursor, kMoveRight} : CommandCall{C::VolumeUp};
    case A::VolumeDown:
        return context.in_dvd_menu ? CommandCall{C::Cursor, kMoveLeft} : CommandCall{C::VolumeDown};
    case A::Eject: return CommandCall{C::Eject};
    case A::Web: return CommandCall{C::OpenWebPage};
    // From here to MenuAngle the actions need a started player; before that they give nothing.
    case A::ChapterMenu: return when_started({C::MenuCall, kMenuChapter});
    case A::AudioMenu: return when_started({C::MenuCall, kMenuAudio});
    case A::SubpictureMenu: return when_started({C::MenuCall, kMenuSubpicture});
    case A::AngleMenu: return when_started({C::MenuCall, kMenuAngle});
    case A::MenuLanguage: return when_started({C::AudioLanguageButton});
    case A::MenuSubpicture: return when_started({C::SubpictureButton});
    case A::MenuAngle: return when_started({C::AngleButton});
    // These ids have table rows but no command of their own, so the result is empty in every
    // state. They need their cases, or they would fall through to the number handling.
    case A::MenuCapture:
    case A::MenuOriginalSize:
    case A::MenuFastForward: return std::nullopt;
    default: break;
    }
    // Only the number ids may get past the switch. A new ActionId needs its own case above;
    // without one it trips this assertion in debug builds.
    assert(IsMenuNumber(id));
    // The number items pick Video CD 2.0 selections only.
    if (context.media_type != kMediaVcd20) return std::nullopt;
    // The digit travels as the argument: MenuNumber7 on a Video CD 2.0 gives Number with 7.
    return CommandCall{C::Number, MenuNumberTag(id)};
}

// Names the action that a call really amounts to. Pass the call that ActionCall() gave for the
// same id: VolumeUp in a DVD menu comes as Cursor with kMoveRight and maps to Right, while outside
// a menu it stays VolumeUp.
ActionId GateOf(ActionId id, const CommandCall& call) {
    // Testing the argument for kMoveRight alone is enough, since a volume action yields no cursor
    // move but right or left. The id test keeps Up, Down and the other real cursor actions as they
    // are.
    if ((id == A::VolumeUp || id == A::VolumeDown) && call.command == Command::Cursor)
        return call.argument == kMoveRight ? A::Right : A::Left;
    return id;
}

// The order of the arguments matters: Select shadowed by Play is accepted, Play shadowed by Select
// is not. The Left and Right pairs work because the volume actions turn into cursor moves in a DVD
// menu; a change to that rule in ActionCall() has to be matched here.
bool SharesKeyByDesign(ActionId shadowed, ActionId owner) {
    return (shadowed == A::Select && owner == A::Play) || (shadowed == A::Left && owner == A::VolumeDown) ||
           (shadowed == A::Right && owner == A::VolumeUp);
}

// Spells each command as its enumerator. The views point at string literals and stay valid for the
// whole run.
std::string_view CommandName(Command command) {
    // There is no default case, so compilers that check switches over enums can warn when a new
    // command has no name.
    switch (command) {
    case Command::Play: return "Play";
    case Command::Stop: return "Stop";
    case Command::StopAnnounced: return "StopAnnounced";
    case Command::Pause: return "Pause";
    case Command::Next: return "Next";
    case Command::Previous: return "Previous";
    case Command::ForwardScan: return "ForwardScan";
    case Command::BackwardScan: return "BackwardScan";
    case Command::SlowForward: return "SlowForward";
    case Command::Step: return "Step";
    case Command::TitleMenu: return "TitleMenu";
    case Command::RootMenu: return "RootMenu";
    case Command::Cursor: return "Cursor";
    case Command::Select: return "Select";
    case Command::Resume: return "Resume";
    case Command::GoUp: return "GoUp";
    case Command::VolumeUp: return "VolumeUp";
    case Command::VolumeDown: return "VolumeDown";
    case Command::Mute: return "Mute";
    case Command::Eject: return "Eject";
    case Command::ToggleFullScreen: return "ToggleFullScreen";
    case Command::ResetDisc: return "ResetDisc";
    case Command::PlayFile: return "PlayFile";
    case Command::ShowConfig: return "ShowConfig";
    case Command::ShowAbout: return "ShowAbout";
    case Command::ShowHelp: return "ShowHelp";
    case Command::Exit: return "Exit";
    case Command::Minimize: return "Minimize";
    case Command::OpenWebPage: return "OpenWebPage";
    case Command::OpenSupportPage: return "OpenSupportPage";
    case Command::MenuCall: return "MenuCall";
    case Command::AudioLanguageButton: return "AudioLanguageButton";
    case Command::SubpictureButton: return "SubpictureButton";
    case Command::AngleButton: return "AngleButton";
    case Command::Number: return "Number";
    case Command::SwitchFocus: return "SwitchFocus";
    }
    // Reached only by a value without a case above, so the caller still gets printable text.
    return "?";
}

}  // namespace app
