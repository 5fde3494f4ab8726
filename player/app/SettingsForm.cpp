/*
 * Runs the settings dialog over the panel's settings: the three pages are built once, FormShow
 * copies the settings into the widgets when the dialog opens, and FormClose stores or undoes the
 * choices when it ends. Colours, scan mode and drive kind take effect at once on the panel or its
 * disc manager, while the parental level, the downmix, the check boxes and the chosen drive wait
 * for OK. m_showing silences the slider and scan-mode handlers while FormShow fills the widgets,
 * and m_list_kind records which kind of drive the list holds.
 */
#include "SettingsForm.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "AutoPlay.h"
#include "MainCtrl.h"
#include "MessageForm.h"
#include "PasswordPrompt.h"
#include "ResourceIds.h"
#include "SetPasswordForm.h"

namespace app {
namespace {

constexpr int kBrightnessByte = 0, kYellowBlueByte = 1, kGreenRedByte = 2;
constexpr int kSwatchSize = 22;

// Byte 0 is the lowest one: for the word 0x00804020, byte 0 gives 0x20, byte 1 gives 0x40 and byte
// 2 gives 0x80.
int VideoByte(std::uint32_t word, int byte) { return static_cast<int>((word >> (8 * byte)) & 0xFF); }

QSlider* TrackBar(QWidget* parent, const char* name) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setRange(TConfigForm::kTrackMin, TConfigForm::kTrackMax);
    bar->setTickInterval(TConfigForm::kTrackTick);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setPageStep(TConfigForm::kTrackTick);
    // Set before MakeVideoPage connects valueChanged, so building the sliders neither writes to
    // the panel nor paints swatches that do not exist yet.
    bar->setValue(TConfigForm::kTrackDefault);
    bar->setMinimumWidth(220);
    return bar;
}

}  // namespace

TConfigForm::TConfigForm(TMainCtrlForm& panel, const DialogContext& context, TMessageForm& message, TPasswordForm& password,
                         TSetPasswordForm& set_password, QWidget* parent)
    : QDialog(parent),
      ProgramPath(QCoreApplication::applicationFilePath()),
      m_panel(panel),
      m_context(context),
      m_message(message),
      m_password(password),
      m_set_password(set_password) {
    setObjectName("ConfigForm");
    setModal(true);
    PageControl1 = new QTabWidget(this);
    PageControl1->setDocumentMode(false);
    TabSheetDVD = MakeDvdPage();
    TabSheetVideo = MakeVideoPage();
    TabSheetGeneral = MakeGeneralPage();
    PageControl1->addTab(TabSheetDVD, "DVD");
    PageControl1->addTab(TabSheetVideo, "Video display");
    PageControl1->addTab(TabSheetGeneral, "General");

    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    BtnCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, &TConfigForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(PageControl1);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Must follow the building of the pages, because it reads the present captions from the
    // widgets and looks some labels up by object name.
    ApplyLanguageResources();
}

TConfigForm::~TConfigForm() = default;

QWidget* TConfigForm::MakeDvdPage() {
    auto* page = new QWidget;
    GroupGrade = new QGroupBox("Parental control", page);
    BtnAdult = new QRadioButton("Adult", GroupGrade);
    BtnTheatrical = new QRadioButton("Theatrical", GroupGrade);
    BtnKidSafe = new QRadioButton("Kid Safe", GroupGrade);
    BtnPassword = new QPushButton("Password", GroupGrade);
    auto* levels = new QVBoxLayout;
    levels->addWidget(BtnAdult);
    levels->addWidget(BtnTheatrical);
    levels->addWidget(BtnKidSafe);
    auto* grade = new QHBoxLayout(GroupGrade);
    grade->addLayout(levels, 1);
    grade->addWidget(BtnPassword, 0, Qt::AlignBottom);
    // The clicked signal comes from the user's clicks and not from setChecked, so FormShow and a
    // refused change can move the choice without asking for the password again. Kid Safe has no
    // handler: choosing it needs no password.
    connect(BtnAdult, &QRadioButton::clicked, this, &TConfigForm::BtnAdultClick);
    connect(BtnTheatrical, &QRadioButton::clicked, this, &TConfigForm::BtnTheatricalClick);
    connect(BtnPassword, &QPushButton::clicked, this, &TConfigForm::BtnPasswordClick);

    GroupRepeat = new QGroupBox("Repeat", page);
    BtnRepeatOff = new QRadioButton("Off", GroupRepeat);
    BtnRepeatPart = new QRadioButton("Chapter", GroupRepeat);
    BtnRepeatTitle = new QRadioButton("Title", GroupRepeat);
    BtnRepeatOff->setChecked(true);
    auto* repeat = new QHBoxLayout(GroupRepeat);
    repeat->addWidget(BtnRepeatOff);
    repeat->addWidget(BtnRepeatPart);
    repeat->addWidget(BtnRepeatTitle);
    repeat->addStretch(1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(GroupGrade);
    layout->addWidget(GroupRepeat);
    layout->addStretch(1);
    return page;
}

QWidget* TConfigForm::MakeVideoPage() {
    auto* page = new QWidget;
    GroupBoxColor = new QGroupBox("Colour", page);
    TrackBarBrightness = TrackBar(GroupBoxColor, "TrackBarBrightness");
    TrackBarYellowBlue = TrackBar(GroupBoxColor, "TrackBarYellowBlue");
    TrackBarGreenRed = TrackBar(GroupBoxColor, "TrackBarGreenRed");
    connect(TrackBarBrightness, &QSlider::valueChanged, this, &TConfigForm::TrackBarBrightnessChange);
    connect(TrackBarYellowBlue, &QSlider::valueChanged, this, &TConfigForm::TrackBarYellowBlueChange);
    connect(TrackBarGreenRed, &QSlider::valueChanged, this, &TConfigForm::TrackBarGreenRedChange);
    BtnDefault = new QPushButton("Default", GroupBoxColor);
    connect(BtnDefault, &QPushButton::clicked, this, &TConfigForm::BtnDefaultClick);

    auto* grid = new QGridLayout(GroupBoxColor);
    grid->setHorizontalSpacing(10);
    // Names both labels after their slider, for example TrackBarYellowBlueLabel and
    // TrackBarYellowBlueRightLabel. ApplyLanguageResources finds them by these names, so a renamed
    // slider would leave its labels untranslated.
    auto row = [&](int r, const QString& left, QSlider* bar, const QString& right) {
        auto* label = new QLabel(left, GroupBoxColor);
        label->setObjectName(bar->objectName() + "Label");
        grid->addWidget(label, r, 0, Qt::AlignRight);
        grid->addWidget(bar, r, 1);
        auto* right_label = new QLabel(right, GroupBoxColor);
        right_label->setObjectName(bar->objectName() + "RightLabel");
        grid->addWidget(right_label, r, 2);
    };
    row(0, "Brightness", TrackBarBrightness, "");
    row(1, "Yellow", TrackBarYellowBlue, "Blue");
    row(2, "Green", TrackBarGreenRed, "Red");
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(6);
    // The loop variable is a reference to the pointer, so each new frame lands in the Swatches
    // array that PaintSwatches walks.
    for (QFrame*& swatch : Swatches) {
        swatch = new QFrame(GroupBoxColor);
        swatch->setFixedSize(kSwatchSize, kSwatchSize);
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    swatches->addWidget(BtnDefault);
    grid->addLayout(swatches, 3, 0, 1, 3);

    GroupBoxVideoMode = new QGroupBox("Video mode", page);
    ComboScanMode = new QComboBox(GroupBoxVideoMode);
    ComboScanMode->setObjectName("ComboScanMode");
    connect(ComboScanMode, &QComboBox::currentIndexChanged, this, &TConfigForm::ComboScanModeChange);
    auto* mode = new QHBoxLayout(GroupBoxVideoMode);
    mode->addWidget(ComboScanMode, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(GroupBoxColor);
    layout->addWidget(GroupBoxVideoMode);
    layout->addStretch(1);
    // Needs both the sliders and the frames, so it comes after they are made.
    PaintSwatches();
    return page;
}

QWidget* TConfigForm::MakeGeneralPage() {
    auto* page = new QWidget;
    GroupDrive = new QGroupBox("Drive", page);
    BtnDvdCd = new QRadioButton("DVD/CD", GroupDrive);
    BtnOthers = new QRadioButton("FDD/HDD", GroupDrive);
    ComboDrive = new QComboBox(GroupDrive);
    ComboDrive->setObjectName("ComboDrive");
    ComboDrive->setMinimumContentsLength(6);
    connect(BtnDvdCd, &QRadioButton::clicked, this, &TConfigForm::BtnDvdCdClick);
    connect(BtnOthers, &QRadioButton::clicked, this, &TConfigForm::BtnOthersClick);
    auto* drive = new QHBoxLayout(GroupDrive);
    drive->addWidget(BtnDvdCd);
    drive->addWidget(BtnOthers);
    drive->addStretch(1);
    drive->addWidget(ComboDrive);

    ComboAutoPlay = new QCheckBox("AutoPlay", page);
    ComboAutoPlay->setToolTip("Start playing a medium as soon as the player finds it");
    GroupBox1 = new QGroupBox("Playback", page);
    ComboSavingPosition = new QCheckBox("Save Last Playback Position", GroupBox1);
    (new QVBoxLayout(GroupBox1))->addWidget(ComboSavingPosition);

    GroupBoxSound = new QGroupBox("Sound", page);
    CheckDolbySurround = new QCheckBox("Dolby Surround compatible downmix", GroupBoxSound);
    CheckAutoStart = new QCheckBox("Auto Start on Disc Insertion", GroupBoxSound);
    CheckAutoStart->setToolTip("Let the desktop open DVD-Video discs with this player when they are inserted");
    auto* sound = new QVBoxLayout(GroupBoxSound);
    sound->addWidget(CheckDolbySurround);
    sound->addWidget(CheckAutoStart);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(GroupDrive);
    layout->addWidget(ComboAutoPlay);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBoxSound);
    layout->addStretch(1);
    return page;
}

void TConfigForm::ApplyLanguageResources() {
    using namespace res::text;
    const DialogContext& c = m_context;
    setWindowTitle(c.Text(ConfigCaption, "Settings"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheetGeneral), c.Text(ConfigGeneral, "General").trimmed());
    PageControl1->setTabText(PageControl1->indexOf(TabSheetVideo), c.Text(PageVideo, "Video display"));
    GroupGrade->setTitle(c.Text(ConfigParental, GroupGrade->title()));
    BtnAdult->setText(c.Text(ConfigLevelAdult, BtnAdult->text()));
    BtnTheatrical->setText(c.Text(ConfigLevelTheatrical, BtnTheatrical->text()));
    BtnKidSafe->setText(c.Text(ConfigLevelKidSafe, BtnKidSafe->text()));
    BtnPassword->setText(c.Text(ConfigPassword, BtnPassword->text()));
    GroupBoxColor->setTitle(c.Text(ConfigColour, GroupBoxColor->title()));
    if (auto* label = findChild<QLabel*>("TrackBarBrightnessLabel"))
        label->setText(c.Text(ConfigBrightness, label->text()));
    GroupDrive->setTitle(c.Text(ConfigDrive, GroupDrive->title()));
    BtnDvdCd->setText(c.Text(ConfigDvdCd, BtnDvdCd->text()));
    BtnOthers->setText(c.Text(ConfigFddHdd, BtnOthers->text()));
    GroupBoxVideoMode->setTitle(c.Text(ConfigVideoMode, GroupBoxVideoMode->title()));
    ComboAutoPlay->setText(c.Text(ConfigAutoPlay, ComboAutoPlay->text()));
    CheckAutoStart->setText(c.Text(PageAutoPlay, CheckAutoStart->text()));
    GroupBoxSound->setTitle(c.Text(PageSound, GroupBoxSound->title()));
    BtnOk->setText(c.Text(WordOk, BtnOk->text()));
    BtnCancel->setText(c.Text(WordCancel, BtnCancel->text()));
    GroupRepeat->setTitle(c.Text(ConfigRepeat, GroupRepeat->title()));
    BtnRepeatOff->setText(c.Text(WordOff, BtnRepeatOff->text()));
    BtnRepeatPart->setText(c.Text(WordChapter, BtnRepeatPart->text()));
    BtnRepeatTitle->setText(c.Text(WordTitle, BtnRepeatTitle->text()));
    BtnDefault->setText(c.Text(ConfigDefault, BtnDefault->text()));
    const std::pair<const char*, res::Id> colours[] = {{"TrackBarYellowBlueLabel", ColourYellow},
                                                      {"TrackBarYellowBlueRightLabel", ColourBlue},
                                                      {"TrackBarGreenRedLabel", ColourGreen},
                                                      {"TrackBarGreenRedRightLabel", ColourRed}};
    for (const auto& [name, id] : colours)
        if (auto* label = findChild<QLabel*>(name)) label->setText(c.Text(id, label->text()));
    GroupBox1->setTitle(c.Text(ConfigPlayback, GroupBox1->title()));
    ComboSavingPosition->setText(c.Text(ConfigSavePosition, ComboSavingPosition->text()));
    CheckDolbySurround->setText(c.Text(ConfigDolbySurround, CheckDolbySurround->text()));
    ComboAutoPlay->setToolTip(c.Text(ConfigAutoPlayHint, ComboAutoPlay->toolTip()));
    CheckAutoStart->setToolTip(c.Text(ConfigAutoStartHint, CheckAutoStart->toolTip()));
}

void TConfigForm::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Refilling the widgets then would throw away choices not yet confirmed.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TConfigForm::FormShow() {
    // Setting the slider values and adding the first scan-mode items emit change signals. While
    // this flag is up their handlers return early, so loading the settings does not write them
    // back to the panel.
    m_showing = true;
    const PlayerSettings& s = m_panel.Settings;
    if (!m_scan_mode_items_set) {
        ComboScanMode->clear();
        ComboScanMode->addItems({m_context.Text(res::text::ScanModeAuto, "AUTO SELECTION"),
                                 m_context.Text(res::text::ScanModeWeave, "WEAVE MODE"),
                                 m_context.Text(res::text::ScanModeBob, "BOB MODE")});
        m_scan_mode_items_set = true;
    }
    CheckLevel(m_panel.ParentalLevel);
    // The sliders write through to the panel as they move, so the word is kept here for FormClose
    // to restore after a Cancel.
    SavedVideoParam = s.VideoParam;
    TrackBarBrightness->setValue(VideoByte(SavedVideoParam, kBrightnessByte));
    TrackBarYellowBlue->setValue(VideoByte(SavedVideoParam, kYellowBlueByte));
    TrackBarGreenRed->setValue(VideoByte(SavedVideoParam, kGreenRedByte));
    PaintSwatches();

    // The list is filled afresh for the kind the settings hold.
    m_list_kind = -1;
    (s.DriveType ? DvdCdDriveIndex : OtherDriveIndex) = s.DriveIndex;
    (s.DriveType ? BtnDvdCd : BtnOthers)->setChecked(true);
    // Called directly because setChecked does not emit clicked. With m_list_kind at -1 it does not
    // store the list's position from the last showing, which could otherwise overwrite the index
    // just taken from the settings.
    SwitchDriveKind(s.DriveType);

    // Keeps a stored mode inside the list: with three items, 5 becomes 2 and -1 becomes 0.
    ComboScanMode->setCurrentIndex(std::clamp(s.ScanMode, 0, ComboScanMode->count() - 1));
    CheckDolbySurround->setChecked(s.DolbySurround);
    ComboSavingPosition->setChecked(s.SavingPosition);
    ComboAutoPlay->setChecked(s.AutoPlay);
    // The box shows the registration as it is now, not a value kept in the settings.
    CheckAutoStart->setChecked(IsAutoPlayHandler(ProgramPath));
    const bool dvd = m_panel.MediaType == kMediaDvd;
    for (QRadioButton* b : {BtnRepeatOff, BtnRepeatPart, BtnRepeatTitle}) b->setEnabled(dvd);
    // Clears the mark of an earlier OK; without this, a later Cancel would be stored as if it had
    // been confirmed.
    Accepted = false;
    m_showing = false;
}

// The comparisons are exact, so a level equal to neither named constant shows as Kid Safe, and OK
// then stores the Kid Safe level.
void TConfigForm::CheckLevel(int level) {
    if (level == kLevelAdult) BtnAdult->setChecked(true);
    else if (level == kLevelTheatrical) BtnTheatrical->setChecked(true);
    else BtnKidSafe->setChecked(true);
}

int TConfigForm::CheckedLevel() const {
    if (BtnKidSafe->isChecked()) return kLevelKidSafe;
    if (BtnTheatrical->isChecked()) return kLevelTheatrical;
    if (BtnAdult->isChecked()) return kLevelAdult;
    return kLevelKidSafe;
}

// Answers whether a click on Adult or Theatrical may stand; on false the caller moves the choice
// back. The target level plays no part in the answer. With a password set, it depends on the
// password dialog being accepted.
bool TConfigForm::MayRaiseTo(int) {
    if (m_panel.Password.empty()) {
        // No password yet: the user is asked to set one; the new level stays.
        m_message.Ask(m_message.LabelSetPassword->text(), TMessageForm::kModeOk);
        m_context.RunModal(m_set_password);
        return true;
    }
    return m_context.RunModal(m_password) == QDialog::Accepted;
}

void TConfigForm::BtnAdultClick() {
    // The panel's level is the one in force, since the choice made here reaches the panel only at
    // OK. At level 8 the click stands without a question; at 7 or below MayRaiseTo decides.
    const int level = m_panel.ParentalLevel;
    if (level > 7) return;
    // Qt has already checked the Adult button when the click arrives, so a refusal has to check
    // another one.
    if (!MayRaiseTo(kLevelAdult)) CheckLevel(level == kLevelTheatrical ? kLevelTheatrical : kLevelKidSafe);
}

void TConfigForm::BtnTheatricalClick() {
    if (m_panel.ParentalLevel > 5) return;
    if (!MayRaiseTo(kLevelTheatrical)) BtnKidSafe->setChecked(true);
}

void TConfigForm::BtnPasswordClick() { m_context.RunModal(m_set_password); }

// Replaces one byte of the colour word, applies it at once and repaints the swatches. With the
// word 0x00808080, byte 1 and position 0x40, clearing gives 0x00800080 and the result is
// 0x00804080. The first mask also drops the top byte.
void TConfigForm::SetVideoByte(int byte, int position) {
    if (m_showing) return;
    std::uint32_t word = m_panel.Settings.VideoParam & 0x00FFFFFFu;
    word &= ~(0xFFu << (8 * byte));
    word |= static_cast<std::uint32_t>(position & 0xFF) << (8 * byte);
    m_panel.SetVideoParam(word);
    PaintSwatches();
}

void TConfigForm::TrackBarBrightnessChange(int position) { SetVideoByte(kBrightnessByte, position); }
void TConfigForm::TrackBarYellowBlueChange(int position) { SetVideoByte(kYellowBlueByte, position); }
void TConfigForm::TrackBarGreenRedChange(int position) { SetVideoByte(kGreenRedByte, position); }

// Each slider that really moves emits valueChanged and so goes through SetVideoByte; the panel
// follows at once, and Cancel can still undo it.
void TConfigForm::BtnDefaultClick() {
    TrackBarBrightness->setValue(kTrackDefault);
    TrackBarYellowBlue->setValue(kTrackDefault);
    TrackBarGreenRed->setValue(kTrackDefault);
}

void TConfigForm::PaintSwatches() {
    // The six chips show a few colours as the balance would change them.
    static constexpr QRgb kBase[6] = {0xffffff, 0xc0c0c0, 0xd03030, 0x30b040, 0x3050d0, 0xe0c020};
    // The sliders become factors around their default: brightness 1.0 and both balances 0.0 in the
    // middle. A negative yellow_blue adds to red and green and takes from blue; a positive
    // green_red adds to red and takes from green.
    const double bright = TrackBarBrightness->value() / double(kTrackDefault);
    const double yellow_blue = (TrackBarYellowBlue->value() - kTrackDefault) / double(kTrackDefault);
    const double green_red = (TrackBarGreenRed->value() - kTrackDefault) / double(kTrackDefault);
    for (std::size_t i = 0; i < Swatches.size(); ++i) {
        // QColor ignores the alpha part of a QRgb, so the six-digit constants paint opaque.
        const QColor base(kBase[i]);
        // White in the middle position gives 255 * 1.0 * 0.8 = 204 in each channel. With
        // yellow_blue at -0.5, red and green become 234 and blue 174. The clamp holds strong
        // shifts within 0 to 255.
        auto shade = [&](double v, double shift) { return std::clamp(int(v * bright * 0.8 + shift * 60), 0, 255); };
        const QColor c(shade(base.red(), -yellow_blue + green_red), shade(base.green(), -yellow_blue - green_red),
                       shade(base.blue(), yellow_blue));
        Swatches[i]->setStyleSheet(
            QString("background:%1; border:1px solid palette(mid); border-radius:4px;").arg(c.name()));
    }
}

void TConfigForm::ComboScanModeChange(int index) {
    // The index is -1 while the box has no current item, which is not a mode to pass on.
    if (m_showing || index < 0) return;
    m_panel.SetScanMode(index);
}

void TConfigForm::BtnDvdCdClick() { SwitchDriveKind(true); }
void TConfigForm::BtnOthersClick() { SwitchDriveKind(false); }

void TConfigForm::SwitchDriveKind(bool dvd_cd) {
    // The disc manager learns the kind before FillDriveList asks it for the drives.
    if (DiscManagerComponent* discs = m_panel.DiscManager()) discs->SetIsCdRomDrive(dvd_cd);
    // The position chosen in the list so far belongs to the kind left.
    const int kind = dvd_cd ? 1 : 0;
    // Must run before FillDriveList, whose clear loses the current position. If the third DVD/CD
    // drive is chosen and the user switches kinds, DvdCdDriveIndex becomes 2, and switching back
    // selects that drive again.
    if (m_list_kind >= 0 && m_list_kind != kind && ComboDrive->currentIndex() >= 0)
        (m_list_kind == 1 ? DvdCdDriveIndex : OtherDriveIndex) = ComboDrive->currentIndex();
    m_list_kind = kind;
    FillDriveList();
    const int index = dvd_cd ? DvdCdDriveIndex : OtherDriveIndex;
    // A remembered position beyond the end falls back to the first drive. In an empty list the
    // current index stays -1, which FormClose checks for.
    ComboDrive->setCurrentIndex(index >= 0 && index < ComboDrive->count() ? index : 0);
}

void TConfigForm::FillDriveList() {
    ComboDrive->clear();
    DiscManagerComponent* discs = m_panel.DiscManager();
    // Without a disc manager the list stays empty, and OK then leaves the drive as it was.
    if (!discs) return;
    for (int i = 0; i < discs->GetNumberOfDrives(); ++i)
        ComboDrive->addItem(QString(QChar(discs->GetDriveLetter(i))) + ":");
}

void TConfigForm::BtnOkClick() {
    // Set before accept, because accept leads through done to FormClose, which reads it.
    Accepted = true;
    accept();
}

// QDialog sends both accept and reject through done, and closing the window rejects, so the
// choices are stored or undone on each of these ways out, before the dialog hides.
void TConfigForm::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TConfigForm::FormClose() {
    PlayerSettings& s = m_panel.Settings;
    const int drive = ComboDrive->currentIndex();
    const bool dvd_cd = BtnDvdCd->isChecked();
    if (!Accepted) {
        // Cancel: the colours and the drive kind go back to the moment the
        // dialog opened. A scan mode chosen here stays applied.
        m_panel.SetVideoParam(SavedVideoParam);
        // A changed kind needs the list refilled as well. If the kind is the same, telling the
        // disc manager is enough.
        if (dvd_cd != s.DriveType) {
            (s.DriveType ? BtnDvdCd : BtnOthers)->setChecked(true);
            SwitchDriveKind(s.DriveType);
        } else if (DiscManagerComponent* discs = m_panel.DiscManager()) {
            discs->SetIsCdRomDrive(s.DriveType);
        }
        // SwitchDriveKind may have selected a position picked during this showing. If the settings
        // hold drive 0 and the user chose 2 before switching kinds, the list comes back at 2 and
        // is set to 0 here.
        if (ComboDrive->currentIndex() != s.DriveIndex && s.DriveIndex < ComboDrive->count())
            ComboDrive->setCurrentIndex(s.DriveIndex);
        return;
    }
    // Colours and scan mode have no step on the OK path, since they were applied when they
    // changed.
    m_panel.SetParentalLevel(CheckedLevel());
    m_panel.SetDolbySurround(CheckDolbySurround->isChecked());
    s.SavingPosition = ComboSavingPosition->isChecked();
    s.AutoPlay = ComboAutoPlay->isChecked();
    // The same position under another kind is a different drive, so either difference counts. An
    // empty list gives -1 and leaves the drive alone.
    if (drive >= 0 && (drive != s.DriveIndex || dvd_cd != s.DriveType)) m_panel.ResetDrive(drive, dvd_cd);
    // Only the player's own registration is written or taken away.
    const bool auto_start = CheckAutoStart->isChecked();
    // Ticked, it registers the player; unticked, it removes the registration only if this program
    // holds it, so another player's entry stays.
    if (auto_start || IsAutoPlayHandler(ProgramPath)) SetAutoPlayHandler(auto_start, ProgramPath);
    // Comes last, so that the values assigned above are already in the settings when they are
    // saved. Cancel returns before this point.
    m_panel.SaveSettingsNow();
}

}  // namespace app
