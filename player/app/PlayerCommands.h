#pragma once
// What the keyboard, the hidden form's menus and the companion program can
// ask of the control panel: one command with at most one number, and the
// little the panel tells them about its state to decide a key.
#include <functional>
#include <string_view>

namespace app {

enum class Command {
    Play,
    Stop,
    StopAnnounced,  // shows "STOP" first
    Pause,
    Next,
    Previous,
    ForwardScan,   // argument: speed (2, 4, 8)
    BackwardScan,  // argument: speed
    SlowForward,
    Step,
    TitleMenu,
    RootMenu,
    Cursor,  // argument: a ButtonMove
    Select,
    Resume,
    GoUp,
    VolumeUp,
    VolumeDown,
    Mute,
    Eject,
    ToggleFullScreen,
    ResetDisc,
    PlayFile,
    ShowConfig,
    ShowAbout,
    ShowHelp,
    Exit,
    Minimize,
    OpenWebPage,
    OpenSupportPage,
    MenuCall,  // argument: the navigator's menu number (4 subpicture, 5 audio, 6 angle, 7 chapter)
    AudioLanguageButton,
    SubpictureButton,
    AngleButton,
    Number,       // argument: the digit of a number button
    SwitchFocus,  // between the panel and the video window
};

// The navigator's button moves, in its own numbering.
enum ButtonMove : int { kMoveUp = 0, kMoveDown = 1, kMoveLeft = 2, kMoveRight = 3 };

// The navigator's menu numbers the hidden form calls.
inline constexpr int kMenuSubpicture = 4, kMenuAudio = 5, kMenuAngle = 6, kMenuChapter = 7;

struct CommandCall {
    Command command;
    int argument = 0;
    friend bool operator==(const CommandCall&, const CommandCall&) = default;
};

// Runs a command on the panel.
using CommandSink = std::function<void(const CommandCall&)>;

// What a key's meaning depends on.
struct PlayerContext {
    int media_type = 0;        // the panel's MediaType
    bool started = false;      // MediumStarted
    bool in_dvd_menu = false;  // a DVD shows one of its menus
    bool video_visible = false;
};

// The command's name, for logs and test messages.
std::string_view CommandName(Command command);

}  // namespace app
