#pragma once
// The control panel's dialogs: made once, on first use, after the language
// library is loaded; they share one context that says how they are shown
// (tests replace its modal runner and message box).
#include "AboutForm.h"
#include "DebugForm.h"
#include "DialogContext.h"
#include "DmaForm.h"
#include "MainCtrl.h"
#include "MessageForm.h"
#include "PasswordPrompt.h"
#include "SetPasswordForm.h"
#include "SettingsForm.h"

namespace app {

struct TMainCtrlForm::Dialogs {
    explicit Dialogs(TMainCtrlForm& panel, DialogContext shared);

    DialogContext context;
    TMessageForm MessageForm;
    TAboutForm AboutForm;
    TFormDMA FormDMA;
    TDebugForm DebugForm;
    TPasswordForm PasswordForm;
    TSetPasswordForm SetPasswordForm;
    TConfigForm ConfigForm;  // last: it uses the others
};

}  // namespace app
