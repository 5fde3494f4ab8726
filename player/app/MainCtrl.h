#pragma once
// The control panel TMainCtrlForm: the player's main window, a borderless
// panel drawn from a skin. It owns the settings and the engine components,
// polls the component of the current medium once a second and shows its
// state on the panel's displays, hands every setting to the engines, and
// answers the window and device events of the system.
#include <QActionGroup>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CompanionChannel.h"
#include "Configuration.h"
#include "DeviceEvents.h"
#include "EngineErrors.h"
#include "Engines.h"
#include "Library.h"
#include "MainForm.h"
#include "Mixer.h"
#include "OverlayForm.h"
#include "PasswordFile.h"
#include "SkinPanel.h"

class TBmButton;
class TBmFrame;
class TBitSlider;

namespace app {

enum MediaType : int {
    kMediaNone = 0, kMediaDvd = 1, kMediaVcd20 = 2, kMediaVcd11 = 3, kMediaAudioCd = 4, kMediaFile = 5,
    kMediaGraph = 6
};

// Power messages the panel answers.
inline constexpr int kPowerQuerySuspend = 0;
inline constexpr int kPowerResumeSuspend = 7;

// What the panel takes from the program around it; tests give their own.
struct PanelOptions {
    QString program_folder;  // the libraries' folder, ending in '/'
    QString settings_path = SettingsFilePath();
    std::string password_path;  // empty: the user data folder's orvex.dat
    int language_id = 0;        // 0: the system's language
    EngineFactory* engines = nullptr;
    TMixer::DeviceOpener mixer_opener;  // empty: the sound card's mixer
    // The application's message box (text, caption); empty: a real box.
    std::function<void(const QString&, const QString&)> message_box;
    // Ends the application; empty: quit the event loop.
    std::function<void()> terminate;
    // Opens the companion channel at creation.
    bool companion = true;
    QString companion_path;
};

class TMainCtrlForm : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Orvex Player";
    static constexpr std::uint32_t kInitialVideoParam = 0x1A69A;
    static constexpr int kRestartQuietMs = 4000;
    static constexpr int kSeekSpacingMs = 1000;
    static constexpr int kDriveNotReadyTicks = 10;
    // The Video CD number pad's last key, which adds ten.
    static constexpr int kNumberKeyTen = 10;

    explicit TMainCtrlForm(PanelOptions options, QWidget* parent = nullptr);
    ~TMainCtrlForm() override;

    // --- state the other forms and the tests read ---
    const QString ProductName = "Orvex";
    const QString ProductFileWord = "orvex";
    QString ProgramFolder;
    PlayerSettings Settings;
    std::string Password;
    int ParentalLevel = kFreshParentalLevel;
    int MediaType = kMediaNone;
    bool MediumStarted = false;
    bool DetectRequest = false;
    bool MediumArrived = false;
    int RepeatMode = 0;
    int NumberEntry = 0;
    bool SliderDragging = false;
    int SliderTime = -1;
    int DriveNotReadyCountdown = 0;
    int ChapterStep = 0;
    bool TvSystemKnown = false;
    bool IsPal = false;
    bool Shown() const { return m_shown; }
    bool Closed() const { return m_closed; }
    bool Terminated() const { return m_terminated; }

    res::TSkinPanel& Skin() { return *m_skin; }
    TMainForm& MainForm() { return *m_main_form; }
    TOverlayForm& Overlay() { return *m_overlay; }
    TMixer& Mixer1() { return *m_mixer; }
    TBmFrame* Frame(const char* name) const;
    TBmButton* Button(const char* name) const;
    TBitSlider* Slider() const;
    const platform::Library* LanguageLibrary() const { return m_language.get(); }
    QTimer& Timer1() { return m_timer1; }
    QTimer& InitializationTimer() { return m_initialization_timer; }
    QMenu& PopupAudioLanguage() { return m_popup_audio; }
    QMenu& PopupSubpictureLanguage() { return m_popup_subpicture; }
    QMenu& PopupAngle() { return m_popup_angle; }
    QMenu& PopupOption() { return m_popup_option; }
    QAction* MenuSubpictureOff() { return m_menu_subpicture_off; }
    // The companion program's channel; null when the panel opened none.
    CompanionChannel* Companion() { return m_companion.get(); }

    DiscManagerComponent* DiscManager() { return m_disc_manager.get(); }
    NavigatorComponent* Navigator() { return m_navigator.get(); }
    VcdNavigatorComponent* VcdNavigator() { return m_vcd_navigator.get(); }
    FilePlayerComponent* FilePlayer() { return m_file_player.get(); }
    // The medium's players made when playback starts.
    void SetFilePlayer(std::unique_ptr<FilePlayerComponent> player) {
        m_file_player = std::move(player);
        BindEngineErrors();
    }
    void SetCdAudio(CdAudioComponent* cd) { m_cd_audio = cd; }

    // --- life cycle ---
    void FormShow();
    void InitializationTimerTimer();
    void CreateEngines(bool first_time);
    void FormClose();

    // --- playback commands and medium detection ---
    // What is in the chosen drive, or which player the chosen file needs.
    void DetectMedium();
    // Detects when needed and starts the medium's component; a nested call
    // (from the events it lets through) returns at once.
    void StartPlayback();
    bool StartDvd();
    void StopDvd();
    void StartVcd();
    void StopVcd();
    bool StartFilePlay();
    void StopFilePlay();
    void StartGraphFile();
    void StopGraphFile();
    bool OpenCdAudio();
    void CloseCdAudio();
    void PrepareFilePlay(const QString& file_name);
    bool IsGraphFile(const QString& file_name) const;
    bool IsAudioOnlyFile(const QString& file_name) const;
    // The open dialog, then the chosen file.
    void PlayFileCommand();
    // A file dropped on the panel (or handed over) plays at once.
    void PlayDroppedFile(const QString& file_name);

    enum CursorDirection : int { kCursorUp = 0, kCursorDown = 1, kCursorLeft = 2, kCursorRight = 3 };
    void PlayCommand();
    void StopCommand();
    void PauseCommand();
    void NextCommand();
    void PreviousCommand();
    void SetPlaybackRate(int rate);
    void ForwardScanCommand(int speed);   // 2, 4 or 8
    void BackwardScanCommand(int speed);  // 2, 4 or 8
    void SlowForwardCommand();
    void StepCommand();
    void TitleMenuCommand();
    void RootMenuCommand();
    void CursorCommand(CursorDirection direction);
    void SelectCommand();
    void ResumeCommand();
    void GoUpCommand();
    // Seeks the current title (DVD) or file to a time in seconds.
    void TimeSearchCommand(std::uint32_t seconds);
    void EjectCommand();
    void VolumeUpCommand();
    void VolumeDownCommand();
    void DoMute();
    void ResetDiscCommand();
    void ExitCommand();
    void MinimizeCommand();
    // The repeat of a DVD chapter or title, from the one-second refresh.
    void ApplyRepeat(int domain, int title, std::uint32_t position, std::uint32_t length, int chapter);

    void VcdBtnClick(int tag);
    void VcdBtnReturnClick();
    void BtnConfigClick();
    void BtnMenuClick();
    void BtnMenuMouseDown(Qt::MouseButton button);
    void BtnTitleMouseDown(Qt::MouseButton button);
    void PopupTitlePopup();
    void PopupPttPopup();
    void BtnForwardScanClick();
    void BtnForwardScanMouseDown(Qt::MouseButton button);
    void BtnBackwardScanClick();
    void BtnBackwardScanMouseDown(Qt::MouseButton button);
    void Menu2XClick() { ForwardScanCommand(2); }
    void Menu4XClick() { ForwardScanCommand(4); }
    void Menu8XClick() { ForwardScanCommand(8); }
    void MenuBack2XClick() { BackwardScanCommand(2); }
    void MenuBack4XClick() { BackwardScanCommand(4); }
    void MenuBack8XClick() { BackwardScanCommand(8); }
    void SliderMouseMove(Qt::MouseButtons buttons, int knob);
    void SliderMouseUp();
    void WakeUpTimerTimer();
    void TimerRequestResetDiscTimer();
    void Timer3Timer();

    QString PlayFileName;
    bool NoTrickPlay = false;
    // The repeat memory: where the last DVD refresh found playback.
    int LastDomain = 1;
    int LastTitle = 0xFFFF;
    int LastChapter = 0xFFFF;
    std::uint32_t LastPosition = 0;
    QMenu& PopupTitle() { return m_popup_title; }
    QMenu& PopupPtt() { return m_popup_ptt; }
    QMenu& PopupDvdMenu() { return m_popup_dvd_menu; }
    QMenu& PopupMenuFF() { return m_popup_ff; }
    QMenu& PopupMenuRew() { return m_popup_rew; }
    QTimer& TimerRequestResetDisc() { return m_timer_request_reset_disc; }
    // The open dialog; tests answer it with a file name (empty: cancelled).
    void SetFileDialog(std::function<QString(const QString& folder, const QString& filter)> dialog) {
        m_file_dialog = std::move(dialog);
    }
    // Whether a disc-inserted event came since the last ejection.
    bool DiscInsertedSeen() const { return m_disc_inserted_seen; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void WirePlaybackControls();
    void ShowTransportInfo(const char* text);
    void PressButton(const char* name);
    void LeaveDvdPause();
    void RebuildTitleMenu(QMenu& popup, QMenu* video_menu, bool chapters);
    void ShowSliderTime(std::uint32_t seconds);
    bool m_starting = false;
    bool m_graph_mode_before = false;
    bool m_disc_inserted_seen = false;
    std::unique_ptr<CdAudioComponent> m_cd_audio_owned;
    std::function<QString(const QString&, const QString&)> m_file_dialog;
    QTimer m_wake_up_timer;
    QTimer m_timer_request_reset_disc;
    QMenu m_popup_title, m_popup_ptt, m_popup_dvd_menu, m_popup_ff, m_popup_rew;

public:

    // --- the tick and the panel modes ---
    void Timer1Timer();
    // A medium has started: the panel in its mode, the tick refreshing it.
    void EnterMedium(int media_type);
    // The video window's title: the file's name, or the kind of disc.
    QString MediumTitle() const;
    void ResetStreamDisplays();
    void ClearPressedLook();
    void ApplyDvdPanel();
    void ApplyVcd20Panel();
    void ApplyVcdPanel();
    void ApplyFilePanel(bool no_trick_play, bool audio_only);
    // A file has no titles, chapters, menus or streams to pick: the panel
    // hides what only a disc has while one plays, and shows it again after.
    void HideDiscOnlyControls();
    void ShowDiscOnlyControls();
    std::vector<QPointer<QWidget>> m_hidden_for_file;
    void ApplyCdPanel();
    void StopAndRelease();
    void SliderClick();
    bool SelectSkin(int index, bool dvd_layout_only);

    static int LetterFrame(const std::string& name, int k);

    // --- settings appliers ---
    void SetParentalLevel(int level);
    void SelectDrive(int index, bool is_dvd_cd_drive);
    void SetVideoParam(std::uint32_t word);
    void SetAspectRatio(bool keep);
    void SetDolbySurround(bool on);
    void SetScanMode(int mode);
    void SetSoundConnection(int kind);
    void ActivatePoint(int x, int y);
    void SelectPoint(int x, int y);
    // True when the pointer, as last selected, is over a DVD menu button.
    bool PointerOnMenuButton();
    bool IsInDvdMenu();

    // --- audio, subpicture and angle ---
    void BuildAudioMenu(bool build);
    void BuildSubpictureMenu(bool build);
    void BuildAngleMenu(bool build);
    void BuildMenuLanguageList(bool build);
    const QStringList& MenuLanguages() const { return m_menu_languages; }
    void BtnLanguageClick();
    void BtnSubpictureClick();
    void BtnAngleClick();
    void MenuSubpictureOffClick();

    // --- keyboard actions, menus and companion commands ---
    // The hidden form's actions run on the panel through RunCommand; the
    // panel and the video window hand it their keys, and the companion's
    // command message lands in WmAppCommand.
    void SetUpKeysAndMenus();
    void RunCommand(const CommandCall& call);
    void WmAppCommand(int code);
    // What a key's meaning depends on at this moment.
    PlayerContext KeyContext();

    // --- window and device events ---
    void DisplayChange();
    // The answer is whether the request was refused (never: the system
    // sleeps regardless; the engines come back after it).
    bool PowerBroadcast(int kind);
    void DeviceChange(std::uint32_t kind, std::uint32_t unit_mask);
    void Mixer1Changed();
    void ReleaseEngines();
    qint64 LastPowerEvent() const { return m_last_power_event; }
    // Milliseconds of quiet after the last power, device or display event
    // before the engines are made again.
    void SetRestartQuietMs(int ms) { m_restart_quiet_ms = ms; }

    // --- video window and engine notifications ---
    static constexpr const char* kEngineErrorCaption = "Orvex Soft Error";
    static constexpr int kEngineErrorDelayMs = 10;
    // An engine error releases the medium and shows its language text (the
    // generic one with the code where its family has none); a refusal of an
    // operation does nothing. Answers 1.
    int ShowEngineError(std::uint32_t code, EngineErrorSource source = EngineErrorSource::Operation);
    // The components' error event: the code is answered shortly after the
    // engine call that reported it has returned.
    void EngineErrorEvent(std::uint32_t code);
    // Message 2027 to the video window: the component of the current medium
    // is asked for its error.
    void EngineErrorMessage();
    // Message 1074: a non-zero wparam does nothing; else the colour key
    // over the whole video window (null) or the given rectangle.
    void WmPaintColorKey(std::intptr_t wparam, const QRect* rect);
    // Hands the panel's error event to the components there are.
    void BindEngineErrors();
    // Counts the media entered; an error reported for an earlier medium is
    // not answered on a later one.
    std::uint32_t MediumSerial = 0;

    // --- dialogs ---
    // The settings dialog, the password forms and the small forms, made on
    // first use and kept (PanelDialogs.h).
    struct Dialogs;
    Dialogs& DialogSet();
    // The option menu's configuration and about entries.
    void ShowConfig();
    void ShowAbout();
    // Help: the installed help file, else the README as a help page, else
    // a message that no help is installed.
    void ShowHelp();
    QWidget* HelpWindow() const { return m_help_window.get(); }
    // The dialogs' and help page's colours, taken from the skin's own
    // background so that they look like the panel; and applying them (with
    // the panel's font) to every dialog made so far.
    const QPalette& SkinPalette() const { return m_skin_palette; }
    QPalette PaletteFromSkin() const;
    void ApplySkinLook(QWidget& window) const;
    // The box ShowMessage shows: a critical message in the skin's look.
    std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& caption);
    void ApplySkinLookToDialogs();
    // A drive chosen in the settings: the medium stops, the drive is
    // selected and the next tick detects what it holds.
    void ResetDrive(int index, bool is_dvd_cd_drive);
    void SaveSettingsNow() { SaveState(); }
    std::shared_ptr<Dialogs> DialogStore;

    // --- captions ---
    // The DVD caption browser, made on first use; its caption files lie
    // under CaptionRoot (empty: the user data folder).
    class TDvdCCIBrowser* CaptionBrowser();
    QString CaptionRoot;
    // Saves and closes the browser; its collector calls into the DVD engine,
    // so this comes before a title menu, a stop and a release of the engines.
    void CloseCaptionBrowser();
    // The Video CD caption controls; null until a Video CD component is there.
    class VcdCaptionControls* VcdCaptions();
    void BtnCciClick();
    void BtnCciMouseDown(Qt::MouseButton button);
    // Messages 2024-2026 from the caption engine's browser window.
    void VcdCaptionMessage(int message, std::uint32_t wparam, std::uint32_t lparam);
private:
    struct CaptionParts;
    static void DeleteCaptionParts(CaptionParts* parts);
    CaptionParts& Captions();
    void WireCaptions();
    void CaptionsItemTypeChanged(int item_type);
    void ReleaseVcdCaptions();
    void RefreshCaptionBrowser();
    // Closes the browser and drops the Video CD controls before the
    // components they use go.
    void DropCaptions();
    std::unique_ptr<CaptionParts, void (*)(CaptionParts*)> m_captions{nullptr, &DeleteCaptionParts};
public:

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DisableDisplayFrames();
    void WireControls();
    bool LoadLanguage();
    void ApplyLanguageResources();
    bool LoadPasswordFile();
    void StartLogo();
    void PlaceWindows();
    void OpenMixer();
    void Terminate();
    void ShowMessage(const QString& text, const QString& caption);
    void SaveState();
    void CounterTimerTimer();

    void SetFrame(const char* name, int frame);
    void SetButtonLook(const char* name, int frame, std::optional<bool> enabled = std::nullopt);
    void SetActionEnabled(const char* name, bool enabled);
    void ShowTime(std::uint32_t time, std::array<int, 3>& cache);
    void ShowPressed(const char* button);
    void RefreshDvdDisplay();
    void RefreshDvdOperations();
    void RefreshStreamDisplays();
    void RefreshVcdDisplay();
    void RefreshVcdCaptions();
    void RefreshFileDisplay();
    void RefreshGraphDisplay();
    void RefreshCdDisplay();
    void DetectTvSystem();
    void SetVideoSizeCaptions();
    void ShowStreamInfo(const QString& word, const QString& name);
    void SelectAudioItem(int index);
    void SelectSubpictureItem(int index);
    void SelectAngleItem(int angle);
    qint64 Now() const { return m_clock.elapsed(); }

    PanelOptions m_options;
    std::unique_ptr<res::TSkinPanel> m_skin;
    std::unique_ptr<TMainForm> m_main_form;
    std::unique_ptr<TOverlayForm> m_overlay;
    std::unique_ptr<TMixer> m_mixer;
    std::unique_ptr<platform::Library> m_language;
    std::unique_ptr<CompanionChannel> m_companion;
    DeviceEvents m_device_events;

    std::unique_ptr<DiscManagerComponent> m_disc_manager;
    std::unique_ptr<NavigatorComponent> m_navigator;
    std::unique_ptr<VcdNavigatorComponent> m_vcd_navigator;
    std::unique_ptr<FilePlayerComponent> m_file_player;
    CdAudioComponent* m_cd_audio = nullptr;

    QTimer m_initialization_timer;
    QTimer m_timer1;
    QTimer m_timer3;
    QTimer m_counter_timer;
    QElapsedTimer m_clock;
    qint64 m_last_power_event = 0;
    qint64 m_last_seek = -kSeekSpacingMs;
    int m_restart_quiet_ms = kRestartQuietMs;

    QMenu m_popup_audio;
    QMenu m_popup_subpicture;
    QAction* m_menu_subpicture_off = nullptr;
    QMenu* m_menu_skins = nullptr;  // in the option menu, one checkable item a skin
    QActionGroup m_skin_items{this};
    QAction* m_menu_support = nullptr;
    QString m_word_off;
    QPalette m_skin_palette;
    // The README shown as the help page when no help file is installed.
    std::unique_ptr<QTextBrowser> m_help_window;
    QMenu m_popup_angle;
    QMenu m_popup_option;
    QStringList m_menu_languages;

    bool m_shown = false;
    bool m_closed = false;
    bool m_terminated = false;
    std::string m_password_at_start;
    int m_level_at_start = 0;
    QString m_stream_words[3];  // audio, subtitle, angle

    // Display caches: DVD, file and media graph share one set, Video CD has its own.
    int m_last_title = -1, m_last_chapter = -1, m_last_stream_title = -1;
    std::array<int, 3> m_time_cache{-1, -1, -1};
    int m_last_track = -1;
    std::array<int, 3> m_vcd_time_cache{-1, -1, -1};
    int m_last_audio = -1, m_last_subpicture = -1, m_last_angle = -1;
    int m_last_subpicture_enabled = -1;
    bool m_audio_letters_shown = false;
    int m_last_item_type = -1;
    int m_number_entry_ticks = 0;
    bool m_cci_active = false;
    QPoint m_drag_offset;
    bool m_dragging = false;
};

}  // namespace app
