#pragma once
// TFormDMA: the start-up warning for a DVD drive that runs without DMA.
// Linux drivers set up the drive's transfers themselves and tell a program
// nothing to check, so the player never finds such a drive; the form says
// so when it is opened. Its box keeps the ShowDMAWarning setting.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "Configuration.h"
#include "Library.h"

namespace app {

class TFormDMA : public QDialog {
    Q_OBJECT
public:
    explicit TFormDMA(PlayerSettings& settings, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* LabelPlatform;
    QPushButton* Button1;
    QCheckBox* CBDoNotShow;

    void CBDoNotShowClick();
    // The texts of `language` (null: the form's own English).
    void ApplyLanguageResources(const platform::Library* language);

private:
    PlayerSettings& m_settings;
};

}  // namespace app
