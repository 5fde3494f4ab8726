// The panel's side of the keyboard: the hidden form's actions and the
// companion program's command codes turned into the panel's commands, the
// windows whose keys the hidden form takes, and the panel's two popup menus
// made of the hidden form's actions.
#include <QDesktopServices>
#include <QUrl>

#include "CompanionCommands.h"
#include "MainCtrl.h"
#include "MainMenus.h"

namespace app {
namespace {

constexpr const char* kProductPage = "https://orvex.example.org/";
constexpr const char* kSupportPage = "https://orvex.example.org/support/";

}  // namespace

void TMainCtrlForm::SetUpKeysAndMenus() {
    m_main_form->SetPanel(this);
    m_main_form->SetCommandSink([this](const CommandCall& call) { RunCommand(call); });
    m_main_form->SetContext([this] { return KeyContext(); });
    m_main_form->WatchKeys(this);
    m_main_form->WatchKeys(m_overlay.get());

    const ActionLookup action = [this](ActionId id) { return m_main_form->Action(id); };
    QMenu* skins = nullptr;
    for (QAction* item : m_popup_option.actions())
        if (item->menu()) skins = item->menu();
    auto* support = new QAction("Technical Support", &m_popup_option);
    support->setObjectName("MenuSupport");
    connect(support, &QAction::triggered, this, [this] { RunCommand({Command::OpenSupportPage}); });
    BuildOptionMenu(m_popup_option, action, skins, support);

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

void TMainCtrlForm::WmAppCommand(int code) {
    if (const std::optional<CommandCall> call = CompanionCommand(code)) RunCommand(*call);
}

void TMainCtrlForm::RunCommand(const CommandCall& call) {
    switch (call.command) {
    case Command::AudioLanguageButton: BtnLanguageClick(); break;
    case Command::SubpictureButton: BtnSubpictureClick(); break;
    case Command::AngleButton: BtnAngleClick(); break;
    case Command::OpenWebPage: QDesktopServices::openUrl(QUrl(kProductPage)); break;
    case Command::OpenSupportPage: QDesktopServices::openUrl(QUrl(kSupportPage)); break;
    case Command::SwitchFocus:
        if (isActiveWindow()) {
            // A hidden video window cannot take the focus.
            if (m_overlay->isVisible() && !m_overlay->isActiveWindow()) m_overlay->activateWindow();
        } else {
            activateWindow();
        }
        break;
    default: break;
    }
}

}  // namespace app
