#pragma once
// TConfigForm: the modal settings dialog. It edits the parental level
// (raising it needs the password), the picture's colour balance and scan
// mode (both applied while the dialog is open), the drive, the desktop's
// DVD play command, Dolby Surround down-mix and the auto-play and
// save-position choices. OK applies the rest and saves the settings at
// once; Cancel puts back the colours and the drive kind of the moment the
// dialog opened.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <array>
#include <cstdint>

#include "DialogContext.h"

namespace app {

class TMainCtrlForm;
class TMessageForm;
class TSetPasswordForm;
class TPasswordForm;

class TConfigForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kLevelKidSafe = 1, kLevelTheatrical = 6, kLevelAdult = 8;
    static constexpr int kTrackMin = 1, kTrackMax = 100, kTrackTick = 5, kTrackDefault = 50;

    // The password dialogs and the message form are the panel's; the dialog
    // shows them through `context`.
    TConfigForm(TMainCtrlForm& panel, const DialogContext& context, TMessageForm& message, TPasswordForm& password,
                TSetPasswordForm& set_password, QWidget* parent = nullptr);
    ~TConfigForm() override;

    QPushButton* BtnOk;
    QPushButton* BtnCancel;
    QTabWidget* PageControl1;
    QWidget* TabSheetDVD;
    QWidget* TabSheetVideo;
    QWidget* TabSheetGeneral;
    QGroupBox* GroupGrade;
    QRadioButton* BtnAdult;
    QRadioButton* BtnTheatrical;
    QRadioButton* BtnKidSafe;
    QPushButton* BtnPassword;
    QGroupBox* GroupDrive;
    QComboBox* ComboDrive;
    QRadioButton* BtnDvdCd;
    QRadioButton* BtnOthers;
    QCheckBox* ComboAutoPlay;
    QGroupBox* GroupRepeat;
    QRadioButton* BtnRepeatOff;
    QRadioButton* BtnRepeatPart;
    QRadioButton* BtnRepeatTitle;
    QGroupBox* GroupBoxColor;
    std::array<QFrame*, 6> Swatches{};
    QPushButton* BtnDefault;
    QSlider* TrackBarBrightness;
    QSlider* TrackBarYellowBlue;
    QSlider* TrackBarGreenRed;
    QGroupBox* GroupBoxVideoMode;
    QComboBox* ComboScanMode;
    QGroupBox* GroupBox1;
    QCheckBox* ComboSavingPosition;
    QGroupBox* GroupBoxSound;
    QCheckBox* CheckDolbySurround;
    QCheckBox* CheckAutoStart;

    // The program the desktop's DVD play command should start; the running
    // program unless a test says otherwise.
    QString ProgramPath;
    std::uint32_t SavedVideoParam = 0;
    bool Accepted = false;
    int DvdCdDriveIndex = 0;
    int OtherDriveIndex = 0;

    void ApplyLanguageResources();
    void FormShow();
    void FormClose();
    void BtnOkClick();
    void ComboScanModeChange(int index);
    void BtnAdultClick();
    void BtnTheatricalClick();
    void BtnPasswordClick();
    void BtnDefaultClick();
    void BtnDvdCdClick();
    void BtnOthersClick();
    void TrackBarBrightnessChange(int position);
    void TrackBarYellowBlueChange(int position);
    void TrackBarGreenRedChange(int position);

    // The level the radio buttons show (1, 6 or 8).
    int CheckedLevel() const;
    // Ends the dialog: FormClose runs with Accepted as OK left it.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* MakeDvdPage();
    QWidget* MakeVideoPage();
    QWidget* MakeGeneralPage();
    void CheckLevel(int level);
    // Raising the level to `level`: asks for the password, or for one to be
    // set when there is none; false when the raise is refused.
    bool MayRaiseTo(int level);
    void SwitchDriveKind(bool dvd_cd);
    void FillDriveList();
    void SetVideoByte(int byte, int position);
    void PaintSwatches();

    TMainCtrlForm& m_panel;
    const DialogContext& m_context;
    TMessageForm& m_message;
    TPasswordForm& m_password;
    TSetPasswordForm& m_set_password;
    bool m_scan_mode_items_set = false;
    bool m_showing = false;        // FormShow is setting the controls
    int m_list_kind = -1;          // the drive kind the list holds: 1 DVD/CD, 0 others, -1 none yet
};

}  // namespace app
