// The control panel's life cycle: creation, the first show (settings, skin,
// language, password file, logo, placement, mixer), the initialisation tick
// that makes the engine components, closing and destruction; and the
// window's own events (dragging, the option menu, screens, power, discs).
#include "MainCtrl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "Bmanimate.h"
#include "Debug.h"
#include "Bmbutton.h"
#include "Bmframe.h"
#include "Bmgauge.h"
#include "File.h"
#include "LanguageChoice.h"
#include "ResourceText.h"
#include "SkinLibraries.h"
#include "Slider.h"
#include "VideoSizing.h"

namespace app {
namespace {

// Displays take no input: a press on them reaches the panel, which moves.
constexpr const char* kDisplayFrames[] = {
    "MainCtrlImage", "CompanyLogo", "LedHour10", "LedHour01", "LedMinute10", "LedMinute01", "LedSecond10",
    "LedSecond01", "LedTitle", "LedTitle10", "LedTitle01", "LedPart", "LedPart10", "LedPart01", "LedRepeat",
    "LedDiscType", "LedLanguage", "LedLanguage1", "LedLanguage2", "LedLanguageNumber", "LedSubpicture",
    "LedSubpicture1", "LedSubpicture2", "LedSubpictureNumber", "LedAngle", "LedAngleNumber", "LedVolumeGauge",
    "FrameMute",
};

// Paths are built by plain concatenation onto this result, so the closing slash must be there.
// SelectSkin takes the one character off again for the skin path.
QString WithSlash(QString folder) {
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

}  // namespace

// Builds what needs neither settings nor engines. The timers get only their intervals and
// connections here; FormShow, DisplayChange and PowerBroadcast start them later.
TMainCtrlForm::TMainCtrlForm(PanelOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_options(std::move(options)) {
    m_clock.start();
    setObjectName("MainCtrlForm");
    ProgramFolder = WithSlash(m_options.program_folder.isEmpty()
                                  ? QString::fromStdString(platform::program_folder())
                                  : m_options.program_folder);
    // The skin panel comes before DisableDisplayFrames and WireControls, because both look their
    // controls up in it by name.
    m_skin = std::make_unique<res::TSkinPanel>(this);
    m_main_form = std::make_unique<TMainForm>();
    m_overlay = std::make_unique<TOverlayForm>();
    m_overlay->SetPanel(this);
    m_mixer = std::make_unique<TMixer>();
    if (m_options.mixer_opener) m_mixer->SetDeviceOpener(m_options.mixer_opener);
    connect(m_mixer.get(), &TMixer::OnChanged, this, &TMainCtrlForm::Mixer1Changed);

    Settings.VideoParam = kInitialVideoParam;
    DisableDisplayFrames();
    WireControls();
    WirePlaybackControls();
    setAcceptDrops(true);

    m_initialization_timer.setInterval(1000);
    connect(&m_initialization_timer, &QTimer::timeout, this, &TMainCtrlForm::InitializationTimerTimer);
    m_timer1.setInterval(1000);
    connect(&m_timer1, &QTimer::timeout, this, &TMainCtrlForm::Timer1Timer);
    m_timer3.setInterval(3000);
    m_timer3.setSingleShot(true);
    m_counter_timer.setInterval(500);
    connect(&m_counter_timer, &QTimer::timeout, this, &TMainCtrlForm::CounterTimerTimer);
    connect(&m_device_events, &DeviceEvents::DeviceChange, this, &TMainCtrlForm::DeviceChange);

    // The entry has no text until ApplyLanguageResources gives it the word from the language
    // library; the same goes for the skins menu below.
    m_menu_subpicture_off = m_popup_subpicture.addAction(QString());
    m_menu_subpicture_off->setCheckable(true);
    connect(m_menu_subpicture_off, &QAction::triggered, this, &TMainCtrlForm::MenuSubpictureOffClick);
    connect(&m_popup_audio, &QMenu::aboutToShow, this, [this] { BuildAudioMenu(true); });
    connect(&m_popup_subpicture, &QMenu::aboutToShow, this, [this] { BuildSubpictureMenu(true); });
    connect(&m_popup_angle, &QMenu::aboutToShow, this, [this] { BuildAngleMenu(true); });
    m_menu_skins = m_popup_option.addMenu(QString());
    m_skin_items.setExclusive(true);
    for (int i = 0; i < static_cast<int>(res::SkinChoices().size()); ++i) {
        QAction* item = m_menu_skins->addAction(res::SkinChoices()[i].caption);
        item->setCheckable(true);
        m_skin_items.addAction(item);
        // The index is captured by value and equals the item's place in the exclusive group, which
        // is how SelectSkin finds the item to check.
        connect(item, &QAction::triggered, this, [this, i] { SelectSkin(i, true); });
    }

    if (m_options.companion) {
        m_companion = std::make_unique<CompanionChannel>(m_options.companion_path);
        // winId creates the native window if there is none yet, so the companion gets a handle
        // before the panel is first shown.
        m_companion->Open(static_cast<std::uint32_t>(winId()));
    }
    SetUpKeysAndMenus();
    for (QScreen* screen : QGuiApplication::screens())
        connect(screen, &QScreen::geometryChanged, this, &TMainCtrlForm::DisplayChange);
}

TMainCtrlForm::~TMainCtrlForm() {
    // FormDestroy: the components in this order, then the language library.
    DropCaptions();
    // The event source polls the disc manager through a plain pointer, so it is cut off before the
    // manager is destroyed.
    m_device_events.SetSource(nullptr);
    m_cd_audio = nullptr;
    m_cd_audio_owned.reset();
    m_file_player.reset();
    m_vcd_navigator.reset();
    m_navigator.reset();
    m_disc_manager.reset();
    m_language.reset();
}

TBmFrame* TMainCtrlForm::Frame(const char* name) const { return m_skin->Control<TBmFrame>(name); }
TBmButton* TMainCtrlForm::Button(const char* name) const { return m_skin->Control<TBmButton>(name); }
TBitSlider* TMainCtrlForm::Slider() const { return m_skin->Control<TBitSlider>("Slider"); }

void TMainCtrlForm::DisableDisplayFrames() {
    for (const char* name : kDisplayFrames)
        if (QWidget* control = m_skin->Control(name)) control->setEnabled(false);
}

void TMainCtrlForm::WireControls() {
    // A name without a matching button is passed over, so a missing control costs its function and
    // not the start.
    auto click = [this](const char* name, auto handler) {
        if (auto* button = Button(name)) connect(button, &TSkinControl::OnClick, this, handler);
    };
    // The right button opens a stream menu only while a DVD is the medium. The handler keeps a
    // reference to the menu, so only menus that live as long as the connection, such as the
    // members passed below, may be given.
    auto right = [this](const char* name, QMenu& popup) {
        if (auto* button = Button(name))
            connect(button, &TSkinControl::OnMouseDown, this, [this, &popup](Qt::MouseButton b, Qt::MouseButtons, QPoint) {
                if (b == Qt::RightButton && MediaType == kMediaDvd) popup.popup(QCursor::pos());
            });
    };
    click("BtnLanguage", &TMainCtrlForm::BtnLanguageClick);
    click("BtnSubpicture", &TMainCtrlForm::BtnSubpictureClick);
    click("BtnAngle", &TMainCtrlForm::BtnAngleClick);
    right("BtnLanguage", m_popup_audio);
    right("BtnSubpicture", m_popup_subpicture);
    right("BtnAngle", m_popup_angle);
    // Closing goes through closeEvent to FormClose, so the power button saves the settings just as
    // closing the window does.
    click("BtnPower", [this] { close(); });
    click("BtnConfig", [this] { m_popup_option.popup(QCursor::pos()); });
    click("BtnMinimize", [this] { showMinimized(); });
    if (auto* slider = Slider()) connect(slider, &TSkinControl::OnClick, this, &TMainCtrlForm::SliderClick);
    WireCaptions();
}

void TMainCtrlForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

// Runs on each show event but does its work once. The order matters: the settings name the skin,
// the skin holds the controls that get the language's hints, the language holds the password
// file's error text, and PlaceWindows needs the size the skin gave the panel. A failed step ends
// the start with m_shown still false, so FormClose then saves nothing.
void TMainCtrlForm::FormShow() {
    if (m_shown || m_terminated) return;
    setWindowTitle(kCaption);
    m_language.reset();
    // This replaces the whole record, including the VideoParam the constructor put in.
    Settings = LoadSettings(m_options.settings_path);

    if (!SelectSkin(Settings.SkinDllIndex, true)) return Terminate();
    if (!LoadLanguage()) return Terminate();
    ApplyLanguageResources();
    if (!LoadPasswordFile()) return Terminate();
    StartLogo();
    PlaceWindows();

    SetFrame("LedDiscType", 0);
    SetFrame("LedAngle", 0);
    SetFrame("LedRepeat", 0);
    m_overlay->MenuKeepAspectRatio->setChecked(Settings.KeepAspectRatio);
    // The engines are made a second later, from the timer, so the panel can appear first.
    m_initialization_timer.start();
    OpenMixer();
    m_shown = true;
    // There is no DMA setting to check on this system.
    DetectRequest = true;
    m_timer1.start();
}

// Loads the skin with this index, or the fallback skin if that fails, and returns false only when
// neither loads. Each failed load shows its own message, so two may appear in a row.
bool TMainCtrlForm::SelectSkin(int index, bool dvd_layout_only) {
    Settings.SkinDllIndex = index;
    const std::string path = res::SkinLibraryPath(ProgramFolder.chopped(1).toStdString(), index);
    bool with_vcd = false;
    // The medium decides whether the Video CD bitmaps are loaded too; dvd_layout_only counts only
    // for the types not listed here. With a DVD the answer is false whatever the argument, and
    // with an unlisted type and dvd_layout_only true it is false as well.
    switch (MediaType) {
    case kMediaDvd: case kMediaFile: case kMediaGraph: with_vcd = false; break;
    case kMediaVcd20: case kMediaVcd11: case kMediaAudioCd: with_vcd = true; break;
    default: with_vcd = !dvd_layout_only;
    }
    auto load = [this](const std::string& file, bool vcd) {
        auto library = platform::Library::load(file);
        bool ok = library && m_skin->LoadSkinLibrary(*library);
        if (ok && vcd) ok = m_skin->LoadSkinBitmaps(*library);
        if (!ok) ShowMessage("Cannot load " + QString::fromStdString(file), ProductName);
        return ok;
    };
    // The background is hidden during the load and shown again whether or not it worked, so a
    // failed skin does not leave the panel without its picture.
    if (QWidget* image = m_skin->Control("MainCtrlImage")) image->hide();
    bool ok = load(path, with_vcd);
    if (QWidget* image = m_skin->Control("MainCtrlImage")) image->show();
    if (!ok) ok = load(ProgramFolder.toStdString() + res::kFallbackSkin, with_vcd);
    if (ok) {
        m_skin->move(0, 0);
        // The window takes exactly the skin's size; PlaceWindows counts on this when it keeps the
        // panel on the desktop.
        setFixedSize(m_skin->size());
        const QList<QAction*> items = m_skin_items.actions();
        // The index may come from stored settings, so it is checked against the menu. setChecked
        // does not emit triggered, so this does not call SelectSkin again.
        if (index >= 0 && index < items.size()) items[index]->setChecked(true);
        m_skin_palette = PaletteFromSkin();
        ApplySkinLookToDialogs();
    }
    return ok;
}

// An id of 0 in the options means the system's language. The error text is fixed English because
// the translated texts are in the very library that failed to load.
bool TMainCtrlForm::LoadLanguage() {
    const int id = m_options.language_id != 0 ? m_options.language_id : res::SystemLanguageId();
    const QString path = ProgramFolder + QString::fromStdString(res::LanguageLibraryName(id));
    m_language = platform::Library::load(path.toStdString());
    if (m_language) return true;
    ShowMessage("File loading Error \n" + path, ProductName);
    return false;
}

// Needs the skin and the language library loaded, since it puts texts from the one on controls of
// the other. A control the skin does not have is passed over.
void TMainCtrlForm::ApplyLanguageResources() {
    using namespace res::text;
    const platform::Library* lib = m_language.get();
    auto hint = [&](const char* name, res::Id id) {
        if (QWidget* control = m_skin->Control(name)) control->setToolTip(res::LoadLangText(lib, id));
    };
    hint("BtnConfig", CaptionPlayerMenu);
    hint("BtnEject", HintEject);
    hint("Slider", HintProgress);
    hint("BtnLanguage", HintAudioLanguage);
    hint("BtnSubpicture", HintSubpictureLanguage);
    hint("BtnAngle", HintAngle);
    hint("BtnResume", HintResume);
    hint("BtnReturn", HintGoUp);
    for (const char* name : {"LedHour10", "LedHour01", "LedMinute10", "LedMinute01", "LedSecond10", "LedSecond01"})
        hint(name, HintTime);
    for (const char* name : {"LedTitle10", "LedTitle01"}) hint(name, HintTitle);
    for (const char* name : {"LedPart10", "LedPart01"}) hint(name, HintChapter);
    hint("LedDiscType", HintDiscType);
    hint("LedVolumeGauge", HintVolume);
    for (const char* name : {"LedLanguage", "LedLanguage1", "LedLanguage2"}) hint(name, HintAudioDisplay);
    for (const char* name : {"LedSubpicture", "LedSubpicture1", "LedSubpicture2"}) hint(name, HintSubpictureDisplay);
    for (const char* name : {"LedAngle", "LedAngleNumber"}) hint(name, HintAngleDisplay);
    hint("VcdBtnLoop", HintRepeat);
    hint("VcdBtnReturn", HintMenuScreen);
    hint("BtnCci", HintClosedCaptions);
    // The order is fixed: 0 audio, 1 subtitle, 2 angle. The overlay's menu titles below use the
    // same places.
    m_stream_words[0] = res::LoadLangText(lib, WordAudio);
    m_stream_words[1] = res::LoadLangText(lib, WordSubtitle);
    m_stream_words[2] = res::LoadLangText(lib, WordAngle);
    m_word_off = res::LoadLangText(lib, WordOff);
    m_menu_subpicture_off->setText(m_word_off);
    m_menu_skins->setTitle(res::LoadLangText(lib, CaptionSkins));
    if (m_menu_support) m_menu_support->setText(res::LoadLangText(lib, CaptionSupport));
    m_overlay->MenuScreenSize->setTitle(res::LoadLangText(lib, CaptionScreenSize));
    m_overlay->MenuTitlePopup->setTitle(res::LoadLangText(lib, WordTitle));
    m_overlay->MenuChapterPopup->setTitle(res::LoadLangText(lib, WordChapter));
    m_overlay->MenuAudioPopup->setTitle(m_stream_words[0]);
    m_overlay->MenuSubtitlePopup->setTitle(m_stream_words[1]);
    m_overlay->MenuAnglePopup->setTitle(m_stream_words[2]);
    m_overlay->MenuKeepAspectRatio->setText(res::LoadLangText(lib, ConfigAspectRatio));
    m_overlay->MenuSubtitleOff->setText(m_word_off);
    m_overlay->MenuHide->setText(res::LoadLangText(lib, res::text::MenuHide));
    m_overlay->MenuFullScreen->setText(res::LoadLangText(lib, res::text::CaptionFullScreen));
    m_overlay->MenuShowControl->setText(res::LoadLangText(lib, res::text::MenuShowMainControl));
    m_overlay->MenuKaraoke->setText(res::LoadLangText(lib, res::text::MenuKaraoke));
    if (QMenu* vocals = m_overlay->MenuKaraoke->menu()) {
        const res::Id words[] = {res::text::MenuVocalOff, res::text::MenuVocal1, res::text::MenuVocal2, res::text::MenuVocalBoth};
        const QList<QAction*> items = vocals->actions();
        // Words and menu items are paired by position, and the loop ends with the shorter list. A
        // changed order in the vocal menu needs the same change in words.
        for (int i = 0; i < items.size() && i < static_cast<int>(std::size(words)); ++i)
            items[i]->setText(res::LoadLangText(lib, words[i]));
    }
    m_main_form->ApplyLanguageResources(lib);
}

bool TMainCtrlForm::LoadPasswordFile() {
    // FormClose builds its path by the same rule. The two must agree, or a changed password is
    // written where the next start does not look.
    const std::string path = m_options.password_path.empty()
                                 ? platform::user_data_folder() + "/" + ProductFileWord.toStdString() + ".dat"
                                 : m_options.password_path;
    const PasswordFileRead read = ReadPasswordFile(path);
    // Only these two outcomes stop the start; any other status goes on with the record as it was
    // read. The explaining text is shown for an unwritable file, while a foreign one shows just
    // its path.
    if (read.status == PasswordFileStatus::Foreign || read.status == PasswordFileStatus::Unwritable) {
        const QString lead = read.status == PasswordFileStatus::Unwritable
                                 ? res::LoadLangText(m_language.get(), res::text::MessagePasswordFile)
                                 : QString();
        ShowMessage(lead + "\n" + QString::fromStdString(path), ProductName);
        return false;
    }
    Password = read.record.password;
    ParentalLevel = read.record.level;
    // The values at the start are kept so that FormClose can tell a change and write the file only
    // then.
    m_password_at_start = Password;
    m_level_at_start = ParentalLevel;
    return true;
}

// The logo's frames lie one below the other in a single bitmap, each as high as the control. A 300
// pixel bitmap in a 30 pixel control, if above the still limit, gives 10 frames and stop frame 9.
// The height check also prevents a division by zero, and fewer than two frames stay a still
// picture.
void TMainCtrlForm::StartLogo() {
    auto* logo = m_skin->Control<TBmAnimation>("CompanyLogo");
    if (!logo || logo->Bitmap().height() <= res::skin::kLogoStillLimit || logo->height() <= 0) return;
    const int total = logo->Bitmap().height() / logo->height();
    if (total < 2) return;
    logo->SetStopFrame(total - 1);
    m_skin->StartLogo();
}

void TMainCtrlForm::PlaceWindows() {
    const QRect desktop = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    if (!Settings.PositionsStored) {
        // A first start: the saved defaults would put the video window, once
        // a full-size picture sizes it, over the panel's controls.
        const QSize borders = m_overlay->frameGeometry().size() - m_overlay->geometry().size();
        const FirstPlaces places = FirstStartPlaces(desktop, frameGeometry().size(), kFullPictureSize + borders);
        move(places.panel);
        m_overlay->move(places.video);
        return;
    }
    // The stored place is pulled back so that the whole panel fits the desktop's size. With a
    // desktop 1920 wide and a panel 600 wide, a stored 1800 becomes 1320 and a stored -50 becomes
    // 0. A panel wider than the desktop goes to 0.
    int left = std::max(0, Settings.ControlPosition.x());
    int top = std::max(0, Settings.ControlPosition.y());
    left = std::min(left, std::max(0, desktop.width() - width()));
    top = std::min(top, std::max(0, desktop.height() - height()));
    move(left, top);
    const QRect& o = Settings.OverlayPosition;
    // The video window is held less strictly: a coordinate beyond the desktop's size becomes 0,
    // and others are kept as stored, negative ones too. Only the position is restored here, not
    // the size.
    m_overlay->move(o.x() > desktop.width() ? 0 : o.x(), o.y() > desktop.height() ? 0 : o.y());
}

// A mixer that does not open is no reason to end the start. The volume actions are then disabled
// and their buttons get frame 1, while the rest of the panel works on.
void TMainCtrlForm::OpenMixer() {
    if (m_mixer->Open(0)) {
        SetSoundConnection(0);
        return;
    }
    if (QWidget* muted = m_skin->Control("FrameMute")) muted->hide();
    for (const char* name : {"ActionVolumeDown", "ActionVolumeUp", "ActionMute"}) SetActionEnabled(name, false);
    for (const char* name : {"BtnVolumeDown", "BtnVolumeUp", "BtnMute"}) SetButtonLook(name, 1);
}

void TMainCtrlForm::InitializationTimerTimer() {
    // This timer repeats, so it is stopped first; otherwise a message box or slow engine start
    // could let it fire again.
    m_initialization_timer.stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CreateEngines(true);
    const QScreen* s = screen();
    if (s && s->geometry().height() <= 480) m_overlay->Menu720x480->setEnabled(false);
    QApplication::restoreOverrideCursor();
}

// Makes only the components that are missing, so it serves the first start and the return after
// ReleaseEngines, which keeps the disc manager. Each depends on the one before, and a null from
// the factory ends the player.
void TMainCtrlForm::CreateEngines(bool first_time) {
    if (!m_options.engines || m_terminated) return;
    if (!m_disc_manager) m_disc_manager = m_options.engines->CreateDiscManager();
    if (m_disc_manager && !m_navigator) m_navigator = m_options.engines->CreateNavigator();
    if (m_navigator && !m_vcd_navigator) m_vcd_navigator = m_options.engines->CreateVcdNavigator();
    if (!m_disc_manager || !m_navigator || !m_vcd_navigator) return Terminate();

    m_timer1.setInterval(m_navigator->GetTimerInterval());
    BindEngineErrors();
    // The DVD navigator's capability decides for both navigators, which draw into the same overlay
    // window.
    if (m_navigator->GetCapabilities() & kCapsDisplayWindow) {
        m_navigator->SetDisplay(m_overlay.get());
        m_vcd_navigator->SetDisplay(m_overlay.get());
    }
    SelectDrive(Settings.DriveIndex, Settings.DriveType);
    // The source holds a plain pointer to the disc manager. ReleaseEngines leaves the manager
    // alive for this reason among others, and FormClose and the destructor clear the source.
    // GetMediaEvent takes the event, so a second reader would steal it from this poll.
    DiscManagerComponent* discs = m_disc_manager.get();
    m_device_events.SetSource([discs] {
        return DeviceEvents::Poll{static_cast<MediaEvent>(discs->GetMediaEvent()),
                                  discs->GetDriveLetter(discs->GetDriveIndex())};
    });
    if (first_time) {
        TvSystemKnown = false;
        IsPal = false;
    } else {
        // The first start has this request from FormShow already; after a restart it must be made
        // again so that the medium is looked for anew.
        DetectRequest = true;
    }
    m_timer1.start();
}

void TMainCtrlForm::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TMainCtrlForm::FormClose() {
    // Closing twice does the work once, and a start that failed has nothing to save.
    if (m_closed || !m_shown) return;
    m_mixer->Close();
    StopAndRelease();
    if (m_navigator) {
        BuildMenuLanguageList(false);
        BuildAudioMenu(false);
        BuildSubpictureMenu(false);
        BuildAngleMenu(false);
    }
    // The positions are read while both windows still exist and before the overlay is closed
    // below.
    SaveState();
    if (Password != m_password_at_start || ParentalLevel != m_level_at_start) {
        const std::string path = m_options.password_path.empty()
                                     ? platform::user_data_folder() + "/" + ProductFileWord.toStdString() + ".dat"
                                     : m_options.password_path;
        WritePasswordFile(path, {Password, ParentalLevel});
    }
    m_closed = true;
    m_timer1.stop();
    m_counter_timer.stop();
    m_device_events.SetSource(nullptr);
    if (m_main_form->CloseQuery()) m_main_form->close();
    m_overlay->close();
}

void TMainCtrlForm::SaveState() {
    Settings.ControlPosition = pos();
    Settings.OverlayPosition = m_overlay->geometry();
    SaveSettings(Settings, m_options.settings_path);
}

void TMainCtrlForm::Terminate() {
    // From here on FormShow and CreateEngines return at once, so a late show event or timer cannot
    // bring the player back up.
    m_terminated = true;
    m_timer1.stop();
    m_initialization_timer.stop();
    hide();
    // Without a handler the exit is queued, because QCoreApplication::exit has no effect before
    // the event loop runs, and a failed start can come that early.
    if (m_options.terminate)
        m_options.terminate();
    else
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TMainCtrlForm::ShowMessage(const QString& text, const QString& caption) {
    // The debug lines record what the person was told (one line per box).
    if (platform::debug_output_enabled())
        platform::debug_printf("player: message \"%s\": %s", caption.toUtf8().constData(),
                               QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n")).toUtf8().constData());
    // exec runs its own event loop, so timers go on firing while the box is open and callers must
    // expect their handlers to run in between.
    if (m_options.message_box)
        m_options.message_box(text, caption);
    else
        MakeMessageBox(text, caption)->exec();
}

std::unique_ptr<QMessageBox> TMainCtrlForm::MakeMessageBox(const QString& text, const QString& caption) {
    // The panel is the box's parent only while it is visible; otherwise the box stands as a window
    // of its own.
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                                             isVisible() ? this : nullptr);
    ApplySkinLook(*box);
    return box;
}

// --- window events ---

void TMainCtrlForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !isMaximized()) {
        // The window manager moves the panel where it can; else we follow the pointer.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        // Reached only when the system did not take over the move. The offset is from the frame's
        // corner to the pointer: a press at (500, 300) on a frame at (480, 290) gives (20, 10),
        // and a pointer at (600, 400) then puts the panel at (580, 390).
        m_dragging = true;
        m_drag_offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    if (event->button() == Qt::RightButton) m_popup_option.popup(event->globalPosition().toPoint());
}

void TMainCtrlForm::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) move(event->globalPosition().toPoint() - m_drag_offset);
}

void TMainCtrlForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
}

void TMainCtrlForm::DisplayChange() {
    // A changed display also counts as unrest, so it puts off the return of released engines in
    // CounterTimerTimer.
    m_last_power_event = Now();
    // Starting a running timer begins its three seconds again, so they count from the last change.
    m_timer3.start();
    const QScreen* s = screen();
    if (!s) return;
    const QRect g = s->geometry();
    m_overlay->Menu720x480->setEnabled(g.height() > 480);
    // The video window is only ever made smaller here, each side by itself; a larger screen leaves
    // its size alone.
    if (m_overlay->width() > g.width() || m_overlay->height() > g.height())
        m_overlay->resize(std::min(m_overlay->width(), g.width()), std::min(m_overlay->height(), g.height()));
}

bool TMainCtrlForm::PowerBroadcast(int kind) {
    // The engines go before the system sleeps. A resume releases nothing; if the engines are still
    // there, CreateEngines later keeps them and just selects the drive and asks for detection
    // again.
    if (kind == kPowerQuerySuspend) ReleaseEngines();
    m_last_power_event = Now();
    // The engines come back after a quiet spell whether the system then
    // sleeps and wakes or not: a suspend that never happens must not leave
    // the player without engines.
    if ((kind == kPowerQuerySuspend || kind == kPowerResumeSuspend) && !m_closed) m_counter_timer.start();
    return false;
}

// Playback stops while the components still exist, and the captions are dropped before the
// navigator that hands out their source. The disc manager stays, so discs are still noticed.
void TMainCtrlForm::ReleaseEngines() {
    StopAndRelease();
    DropCaptions();
    m_file_player.reset();
    m_vcd_navigator.reset();
    m_navigator.reset();
}

void TMainCtrlForm::CounterTimerTimer() {
    // Power, display and device events each move the starting point of the wait. If the quiet time
    // were 2000 ms and the last event came at 10000, a tick at 12000 would still wait and the one
    // at 12500 would make the engines.
    if (Now() - m_last_power_event <= m_restart_quiet_ms) return;
    m_counter_timer.stop();
    CreateEngines(false);
}

void TMainCtrlForm::DeviceChange(std::uint32_t kind, std::uint32_t unit_mask) {
    // A playing file does not depend on the disc drive, so disc changes leave it alone.
    if (MediaType == kMediaFile) return;
    update();
    m_last_power_event = Now();
    if (!m_disc_manager) return;
    const char letter = m_disc_manager->GetDriveLetter(Settings.DriveIndex);
    // The mask can name several drives; only the one chosen in the settings matters.
    if (!MaskHoldsLetter(unit_mask, letter)) return;
    // An arrival only leaves flags behind, while a removal below stops the medium at once.
    if (kind == kDeviceArrival) MediumArrived = m_disc_inserted_seen = true;
    // One removal can bring both kinds, so StopAndRelease must bear a second call with nothing
    // playing.
    if (kind == kDeviceRemovePending || kind == kDeviceRemoveComplete) {
        m_disc_inserted_seen = false;
        ClearPressedLook();
        StopAndRelease();
    }
}

void TMainCtrlForm::Mixer1Changed() {
    // The mute display lies over the volume gauge.
    if (QWidget* muted = m_skin->Control("FrameMute")) muted->setVisible(m_mixer->IsOpen() && m_mixer->Mute());
    // While muted the gauge keeps its old level, which is hidden anyway; the call after unmuting
    // brings it up to date.
    if (m_mixer->Mute()) {
        SetButtonLook("BtnMute", 2);
        return;
    }
    if (auto* gauge = m_skin->Control<TBmGauge>("LedVolumeGauge")) {
        // The highest level is one less than their number, and at least 1 is used to avoid
        // dividing by zero. With 17 levels, volume 8 and a gauge maximum of 10 the result is 80 /
        // 16 = 5; multiplying first keeps the integer division from losing the value.
        const int levels = std::max(1, m_mixer->TotalLevels() - 1);
        gauge->SetCurrentLevel(m_mixer->Volume() * gauge->MaximumLevel() / levels);
    }
    SetButtonLook("BtnMute", 0);
}

// --- small helpers ---

void TMainCtrlForm::SetFrame(const char* name, int frame) {
    // A frame already shown is not set again, so this can be called on every tick without needless
    // work.
    if (auto* f = Frame(name); f && f->CurrentFrame() != frame) f->SetCurrentFrame(frame);
}

void TMainCtrlForm::SetButtonLook(const char* name, int frame, std::optional<bool> enabled) {
    auto* button = Button(name);
    if (!button) return;
    button->SetCurrentFrame(frame);
    // Without a value the button's enabled state stays as it was and only the picture changes.
    if (enabled) button->setEnabled(*enabled);
}

void TMainCtrlForm::SetActionEnabled(const char* name, bool enabled) {
    if (QAction* action = m_main_form->Action(name)) action->setEnabled(enabled);
}

}  // namespace app
