// The panel's side of the keyboard: the hidden form's actions and the
// companion program's command codes turned into the panel's commands, the
// windows whose keys the hidden form takes, and the panel's two popup menus
// made of the hidden form's actions.
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "CompanionCommands.h"
#include "MainCtrl.h"
#include "MainMenus.h"
#include "ResourceIds.h"
#include "ResourceText.h"

namespace app {
namespace {

constexpr const char* kProductPage = "https://orvex.example.org/";
constexpr const char* kSupportPage = "https://orvex.example.org/support/";

// RunCommand casts a call's argument straight to a CursorDirection. This check holds the command
// numbers and the panel's numbers equal, so renumbering one side stops the build instead of
// sending an arrow key the wrong way.
static_assert(kMoveUp == int{TMainCtrlForm::kCursorUp} && kMoveDown == int{TMainCtrlForm::kCursorDown} &&
              kMoveLeft == int{TMainCtrlForm::kCursorLeft} && kMoveRight == int{TMainCtrlForm::kCursorRight});

}  // namespace

// Joins the hidden form, the popups and the companion channel to RunCommand. The video window must
// exist by now, and m_popup_option must already hold its skins submenu, which is looked up below.
// Run it once: a second run would connect the companion again, and each of its codes would be
// carried out twice.
void TMainCtrlForm::SetUpKeysAndMenus() {
    m_main_form->SetPanel(this);
    m_main_form->SetCommandSink([this](const CommandCall& call) { RunCommand(call); });
    // The context is fetched through a call, so it describes the medium and the windows as they
    // are at that moment, not as they were at setup.
    m_main_form->SetContext([this] { return KeyContext(); });
    // Both windows are watched, so a key pressed while the video window has the focus is taken
    // like one pressed on the panel.
    m_main_form->WatchKeys(this);
    m_main_form->WatchKeys(m_overlay.get());

    const ActionLookup action = [this](ActionId id) { return m_main_form->Action(id); };
    // The skins submenu is recognised as the entry that has a menu of its own. With several such
    // entries the last one counts; with none, BuildOptionMenu gets null.
    QMenu* skins = nullptr;
    for (QAction* item : m_popup_option.actions())
        if (item->menu()) skins = item->menu();
    auto* support = new QAction(&m_popup_option);
    support->setObjectName("MenuSupport");
    m_menu_support = support;
    connect(support, &QAction::triggered, this, [this] { RunCommand({Command::OpenSupportPage}); });
    BuildOptionMenu(m_popup_option, action, skins, support);
    BuildDvdMenu(PopupDvdMenu(), action);

    // The companion channel is optional. Its signal carries a second number, which is not used
    // here.
    if (m_companion)
        connect(m_companion.get(), &CompanionChannel::CommandReceived, this,
                [this](std::int32_t code, std::int32_t) { WmAppCommand(code); });
}

PlayerContext TMainCtrlForm::KeyContext() {
    PlayerContext context;
    context.media_type = MediaType;
    context.started = MediumStarted;
    // A navigator left over from an earlier DVD says nothing about the
    // medium playing now.
    context.in_dvd_menu = MediaType == kMediaDvd && MediumStarted && IsInDvdMenu();
    context.video_visible = m_overlay->isVisible();
    return context;
}

// A code for which CompanionCommand returns nothing is dropped silently.
void TMainCtrlForm::WmAppCommand(int code) {
    if (const std::optional<CommandCall> call = CompanionCommand(code)) RunCommand(*call);
}

// Key actions, menu actions and companion codes meet here, while the skin buttons call the panel's
// methods directly. The meaning of call.argument depends on the command: a speed for the scans, a
// direction for Cursor, a key's tag for Number, a menu for MenuCall.
void TMainCtrlForm::RunCommand(const CommandCall& call) {
    switch (call.command) {
    case Command::Play: PlayCommand(); break;
    case Command::StopAnnounced: ShowTransportInfo("STOP"); StopCommand(); break;
    case Command::Stop: StopCommand(); break;
    case Command::Pause: PauseCommand(); break;
    case Command::Next: NextCommand(); break;
    case Command::Previous: PreviousCommand(); break;
    case Command::ForwardScan: ForwardScanCommand(call.argument); break;
    case Command::BackwardScan: BackwardScanCommand(call.argument); break;
    case Command::SlowForward: SlowForwardCommand(); break;
    case Command::Step: StepCommand(); break;
    case Command::TitleMenu: TitleMenuCommand(); break;
    case Command::RootMenu: RootMenuCommand(); break;
    case Command::Cursor: CursorCommand(static_cast<TMainCtrlForm::CursorDirection>(call.argument)); break;
    case Command::Select: SelectCommand(); break;
    case Command::Resume: ResumeCommand(); break;
    case Command::GoUp: GoUpCommand(); break;
    case Command::VolumeUp: VolumeUpCommand(); break;
    case Command::VolumeDown: VolumeDownCommand(); break;
    case Command::Mute: DoMute(); break;
    case Command::Eject: EjectCommand(); break;
    case Command::ResetDisc: ResetDiscCommand(); break;
    case Command::PlayFile: PlayFileCommand(); break;
    case Command::Exit: ExitCommand(); break;
    case Command::Minimize: MinimizeCommand(); break;
    case Command::MenuCall:
        // This call goes straight to the navigator and not through a panel method, so the test for
        // a started medium and an existing navigator has to stand here.
        if (MediumStarted && m_navigator) m_navigator->MenuCall(call.argument);
        break;
    case Command::AudioLanguageButton: BtnLanguageClick(); break;
    case Command::SubpictureButton: BtnSubpictureClick(); break;
    case Command::AngleButton: BtnAngleClick(); break;
    case Command::Number: VcdBtnClick(call.argument); break;
    case Command::ShowHelp:
        // A handler given for the command comes first; when RunHandler returns false, the built-in
        // help opens instead.
        if (!m_main_form->RunHandler(call)) ShowHelp();
        break;
    case Command::OpenWebPage: QDesktopServices::openUrl(QUrl(kProductPage)); break;
    case Command::OpenSupportPage: QDesktopServices::openUrl(QUrl(kSupportPage)); break;
    case Command::SwitchFocus:
        // From the panel the focus goes to the video window. From anywhere else, be it the video
        // window or the help window, it comes back to the panel.
        if (isActiveWindow()) {
            // A hidden video window cannot take the focus.
            if (m_overlay->isVisible() && !m_overlay->isActiveWindow()) m_overlay->activateWindow();
        } else {
            activateWindow();
        }
        break;
    // The settings and about boxes and the video window, unless a handler
    // was given for them.
    case Command::ShowConfig:
        if (!m_main_form->RunHandler(call)) ShowConfig();
        break;
    case Command::ShowAbout:
        if (!m_main_form->RunHandler(call)) ShowAbout();
        break;
    case Command::ToggleFullScreen:
        if (!m_main_form->RunHandler(call)) m_overlay->ToggleFullScreen();
        break;
    }
}

// Tries three sources in turn: the .hlp file handed to the system, README.md shown in a window of
// the panel's own, and a message when neither can be had. ProgramFolder must end in a separator,
// since the file names are appended to it directly.
void TMainCtrlForm::ShowHelp() {
    // The help file beside the program, when one is installed.
    const QString help = ProgramFolder + ProductFileWord + ".hlp";
    if (QFileInfo::exists(help)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
        return;
    }
    QFile readme(ProgramFolder + "README.md");
    if (!readme.open(QIODevice::ReadOnly)) {
        ShowMessage(res::LoadLangText(m_language.get(), res::text::MessageNoHelp), ProductName);
        return;
    }
    // The window is made at the first call and kept. Closing it merely hides it, so a later call
    // shows the same window with its size as the user left it.
    if (!m_help_window) {
        m_help_window = std::make_unique<QTextBrowser>();
        m_help_window->setObjectName("HelpWindow");
        m_help_window->setOpenExternalLinks(true);
        m_help_window->resize(720, 540);
        ApplySkinLook(*m_help_window);
    }
    // Title and text are set again at each call, so a language changed since the last time shows
    // in the title.
    m_help_window->setWindowTitle(res::LoadLangText(m_language.get(), res::text::CaptionHelp));
    m_help_window->setMarkdown(QString::fromUtf8(readme.readAll()));
    m_help_window->show();
    m_help_window->raise();
    m_help_window->activateWindow();
}

}  // namespace app
