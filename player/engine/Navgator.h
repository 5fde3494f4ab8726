#pragma once
// TNavigator: the DVD component. The player windows drive DVD-Video through
// it; it binds one of two engines by name and forwards every command and
// query:
//   - DVD mode: the DVD navigator (Helmsman, INavigator);
//   - media-graph mode (GraphMode set before StartUp): the media-graph
//     player (Graphrun, IGraphPlayer), for a media file or a DVD played
//     through the platform's media graph.
// It caches the navigation context (counts and current selections,
// position and length), a coarse motion state and the last result. Every
// non-zero result of a DVD-mode call is kept and goes to OnNavError.
//
// The component's owner window is a message target (OwnerWindow): what the
// engines post to it arrives on the GUI thread; message 1124 (the media
// graph has events) is answered here, every other message goes on to
// WindowMessage. GUI thread only; the engines run their own threads behind
// their interfaces.
#include <QObject>
#include <QPoint>
#include <cstdint>
#include <memory>
#include <string>

#include "Ctime.h"
#include "EngineLibrary.h"
#include "Geometry.h"
#include "IGraphPlayer.h"
#include "Message.h"

class INavigator;
namespace Helmsman { struct tagCreateParam; }

class TNavigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(char DriveLetter READ DriveLetter WRITE SetDriveLetter)
    Q_PROPERTY(int GraphMode READ GraphMode WRITE SetGraphMode)
    Q_PROPERTY(quint32 AspectRatio READ AspectRatio WRITE SetAspectRatio)
    Q_PROPERTY(quint32 ParentalLevel READ GetParentalLevel WRITE SetParentalLevel)
    Q_PROPERTY(quint32 VideoScanMode READ VideoScanMode WRITE SetVideoScanMode)
public:
    // Motion states the windows read.
    enum Motion : std::uint8_t {
        kPlaying = 0,
        kPaused = 1,
        kStopped = 2,
        kScanning = 3,  // forward or slow
        kScanningBackward = 4,
        kStill = 6,
        kNotStarted = 7,
    };
    // Button commands of SelectButton.
    enum ButtonKind { kButtonUp = 0, kButtonDown = 1, kButtonLeft = 2, kButtonRight = 3, kButtonActivate = 4,
                      kButtonSelectAndActivate = 5 };

    explicit TNavigator(QObject* owner = nullptr);
    ~TNavigator() override;

    // Life cycle.
    int StartUp();  // 1 when the engine of the mode is bound
    void Terminate();
    bool IsBound() const { return m_navigator != nullptr || m_graph != nullptr; }
    platform::MessageTarget* OwnerWindow();

    // Commands.
    void Play();
    std::int32_t PlayFileDs(const char* file_name);
    void Stop();
    void SetPause(bool on);
    void SetRate(std::int32_t rate);
    void SetTitle(std::uint32_t title);
    void SetPartOfTitle(std::uint32_t chapter);
    void SetPosition(engine::PackedTime time);
    void TimePlay(std::uint32_t title, engine::PackedTime time);
    void NextPg();
    void PreviousPg();
    void MenuCall(std::uint32_t menu);
    void Resume();
    void GoUp();
    void SelectButton(int kind, std::uint32_t number = 0);
    void SetSelectPoint(QPoint point);
    void SetActivatePoint(QPoint point);
    bool OverButton() const { return m_over_button; }
    void SetAudioStream(std::uint32_t stream);
    void SetSubpictureStream(std::uint32_t stream);
    void SetSubpictureEnabled(bool shown);
    void SetAngle(std::uint32_t angle);
    void SetMenuLanguage(std::uint32_t index);
    void SetParentalLevel(std::uint32_t level);
    void SetAspectRatio(std::uint32_t ratio);
    void SetKaraokeMode(std::int32_t mode);
    void SetDriveLetter(char letter) { m_drive_letter = letter; }
    void SetSRS(std::int32_t value) { m_srs = value; }
    std::uint32_t InitCCI();
    std::uint32_t CloseCCI();
    // Copies the next recognised caption line (at least 1025 bytes of room)
    // and its time.
    std::uint32_t GetCCIData(char* text, engine::PackedTime* time);
    // Called once a second by the panel's timer (DVD mode): follows domain
    // changes; acts on every second call.
    void Run();

    // Presentation settings.
    void SetDisplayHwnd(platform::WindowHandle window);
    // The native window the media graph draws into (0: the overlay sink).
    void SetGraphVideoWindow(GraphNativeWindow window) { m_graph_video = window; }
    void UpdateWindow(void* zoom_record);
    // The same with the destination (screen pixels) alone.
    void UpdateWindow(const orvex::Rect& destination);
    void SetVideoParam(std::int32_t value);
    void SetBrightness(std::int32_t value) { SetColourParam(0, value); }
    void SetContrast(std::int32_t value) { SetColourParam(1, value); }
    void SetSaturation(std::int32_t value) { SetColourParam(2, value); }
    void SetHue(std::int32_t value) { SetColourParam(3, value); }
    void SetGamma(std::int32_t value) { SetColourParam(4, value); }
    void SetWeaveMode(bool on);
    void SetDolbySurround(bool on);
    void SetAudioMute(bool on);
    void SetScreenMode(bool on);
    void PaintColorKey(const orvex::Rect& rect);
    void SetVideoScanMode(std::uint32_t mode);
    bool NotifyOverlayClientSize(const orvex::Rect* rect);

    // Queries: refresh the cache from the engine and return it.
    std::int32_t GetDomain();
    std::uint32_t GetNumberOfTitles();
    std::uint32_t GetNumberOfPartOfTitles();
    std::uint32_t GetNumberOfAudioStreams();
    std::uint32_t GetAudioStream();
    std::uint32_t GetNumberOfSubpictureStreams();
    std::uint32_t GetSubpictureStream();
    bool GetSubpictureEnabled();
    std::uint32_t GetNumberOfAngles();
    std::uint32_t GetAngle();
    std::uint32_t GetNumberOfMenuLanguages();
    std::uint32_t GetTitle();
    std::uint32_t GetPartOfTitle();
    engine::PackedTime GetPosition();
    engine::PackedTime GetLength();
    std::int32_t GetRate();
    std::uint32_t GetDisabledUOPs();
    std::uint32_t GetCapabilities();
    bool GetIsPal();
    bool GetIsTvSystemAvailable();
    bool GetAudioMute();
    bool GetScreenMode();
    std::int32_t GetBrightness() { return GetColourParam(0); }
    std::int32_t GetContrast() { return GetColourParam(1); }
    std::int32_t GetSaturation() { return GetColourParam(2); }
    std::int32_t GetHue() { return GetColourParam(3); }
    std::int32_t GetGamma() { return GetColourParam(4); }
    std::string GetAudioStreamString(std::uint32_t stream);
    std::string GetSubpictureStreamString(std::uint32_t stream);
    std::string GetMenuLanguageString(std::uint32_t index);
    std::uint32_t GetMenuLanguage() const { return m_menu_language; }
    std::uint32_t GetParentalLevel() const { return m_parental_level; }
    std::uint32_t GetTimerInterval() const { return 1000; }
    std::uint32_t GetLastError();

    // State as cached.
    Motion GetMotion() const { return m_motion; }
    char DriveLetter() const { return m_drive_letter; }
    int GraphMode() const { return m_graph_mode; }
    void SetGraphMode(int mode) { m_graph_mode = mode; }
    std::uint32_t AspectRatio() const { return m_aspect_ratio; }
    std::uint32_t VideoScanMode() const { return m_video_scan_mode; }
    std::uint32_t LastResult() const { return m_last_result; }
    std::int32_t CachedRate() const { return m_rate; }
    const std::string& ProgramFolder() const { return m_program_folder; }
    // The engine objects, for the headless driver's own checks.
    INavigator* Navigator() const { return m_navigator; }
    IGraphPlayer* GraphPlayer() const { return m_graph; }

signals:
    void OnNavError(TNavigator* sender, std::int32_t code);
    // Every message to the owner window but 1124, on the GUI thread.
    void WindowMessage(const platform::Message& message);

private:
    class Window;

    void CreateHelmsman();
    std::uint32_t DestroyHelmsman();
    void InitParam(Helmsman::tagCreateParam& record) const;
    void NavigatorWinProc(const platform::Message& message);
    void WmPlayEvent(const platform::Message& message);
    void Report(std::uint32_t code);
    bool GraphActive() const { return m_graph_mode != 0 && m_graph != nullptr; }
    bool DvdActive() const { return m_graph_mode == 0 && m_navigator != nullptr; }
    void RefreshMotion(std::int32_t rate);
    void RefreshContexts();
    void RefreshTitleContext();
    void RefreshPartOfTitleContext();
    void ReadGraphLocation();
    void SetColourParam(std::int32_t kind, std::int32_t value);
    std::int32_t GetColourParam(std::int32_t kind);
    void SetConfigFlag(std::uint32_t id, bool on);
    std::int32_t GetConfigValue(std::uint32_t id, std::int32_t preset);

    std::unique_ptr<Window> m_owner_window;
    char m_drive_letter = 'D';
    std::string m_program_folder;
    std::uint32_t m_last_result = 0;
    int m_graph_mode = 0;
    IGraphPlayer* m_graph = nullptr;
    std::int32_t m_graph_domain = 0;
    std::int32_t m_graph_event = 0;
    char m_graph_audio_name[260] = {};
    char m_graph_subpicture_name[260] = {};
    char m_graph_audio_code[10] = {};
    char m_graph_subpicture_code[10] = {};
    GraphNativeWindow m_graph_video = 0;
    engine::LoadedLibrary m_library;
    INavigator* m_navigator = nullptr;
    std::uint32_t m_aspect_ratio = 2;
    std::int32_t m_domain = 0;
    std::int32_t m_last_domain = 255;
    std::uint32_t m_title_count = 0;
    std::uint32_t m_chapter_count = 0;
    std::uint32_t m_audio_count = 0;
    std::uint32_t m_subpicture_count = 0;
    std::uint32_t m_angle_count = 0;
    std::uint32_t m_menu_language_count = 0;
    engine::PackedTime m_position = 0;
    engine::PackedTime m_length = 0;
    std::uint32_t m_title = 0;
    std::uint32_t m_chapter = 0;
    std::uint32_t m_audio_stream = 0;
    std::uint32_t m_subpicture_stream = 0;
    std::uint32_t m_angle = 0;
    std::uint32_t m_menu_language = 0;
    Motion m_motion = kNotStarted;
    Motion m_motion_before_pause = kNotStarted;
    bool m_subpicture_shown = false;
    bool m_paused = false;
    std::int32_t m_rate = 1000;
    std::uint32_t m_disabled_uops = 0xFFFFFFFF;
    bool m_weave_mode = false;
    bool m_dolby_surround = false;
    platform::WindowHandle m_display = nullptr;
    bool m_over_button = false;
    std::int32_t m_video_param = 0;
    std::uint32_t m_video_scan_mode = 0;
    orvex::Rect m_overlay_client;
    std::int32_t m_karaoke_mode = 3;
    std::uint32_t m_parental_level = 6;
    std::int32_t m_srs = 0;
};
