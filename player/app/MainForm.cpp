#include "MainForm.h"

namespace app {
namespace {
constexpr const char* kActionNames[] = {
    "ActionGoUp", "ActionPrevious", "ActionNext", "ActionForwardScan", "ActionStep", "ActionBackwardScan",
    "ActionTitleMenu", "ActionRootMenu", "ActionSubpictureMenu", "ActionAudioMenu", "ActionAngleMenu",
    "ActionChapterMenu", "ActionResume", "ActionPause", "ActionVolumeDown", "ActionVolumeUp", "ActionMute",
    "ActionPlay", "ActionStop", "ActionSlowForward",
};
}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName("MainForm");
    for (const char* name : kActionNames) {
        auto* action = new QAction(QString::fromLatin1(name), this);
        action->setObjectName(name);
        addAction(action);
        m_actions[name] = action;
    }
}

QAction* TMainForm::Action(const std::string& name) const {
    const auto it = m_actions.find(name);
    return it == m_actions.end() ? nullptr : it->second;
}

}  // namespace app
