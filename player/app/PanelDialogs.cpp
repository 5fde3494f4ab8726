#include "PanelDialogs.h"

namespace app {

TMainCtrlForm::Dialogs::Dialogs(TMainCtrlForm& panel, DialogContext shared)
    : context(std::move(shared)),
      MessageForm(context, &panel),
      AboutForm(context, &panel),
      FormDMA(panel.Settings, &panel),
      DebugForm(&panel),
      PasswordForm(context, panel.Password, &panel),
      SetPasswordForm(context, panel.Password, &panel),
      ConfigForm(panel, context, MessageForm, PasswordForm, SetPasswordForm, &panel) {}

TMainCtrlForm::Dialogs& TMainCtrlForm::DialogSet() {
    if (!DialogStore) {
        DialogContext shared;
        shared.language = m_language.get();
        shared.product_name = ProductName;
        shared.message_box = m_options.message_box;
        DialogStore = std::make_shared<Dialogs>(*this, std::move(shared));
    }
    return *DialogStore;
}

void TMainCtrlForm::ShowConfig() {
    Dialogs& d = DialogSet();
    d.context.RunModal(d.ConfigForm);
}

void TMainCtrlForm::ShowAbout() {
    Dialogs& d = DialogSet();
    d.context.RunModal(d.AboutForm);
}

void TMainCtrlForm::ResetDrive(int index, bool is_dvd_cd_drive) {
    if (MediumStarted) StopAndRelease();
    SelectDrive(index, is_dvd_cd_drive);
    DetectRequest = true;
}

}  // namespace app
