#pragma once
// TCdpilotigator: the Video CD component. It binds the Video CD navigator
// (Cdpilot, IVideoCdNavigator) by name and forwards commands and queries,
// keeping a coarse motion state and the last result; every non-zero result
// goes to OnVcdNavError. Its calls into the engine are serialised by a lock
// of its own (not the disc-access lock); the engine runs its own worker, so
// Run does nothing. GUI thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <mutex>

#include "Ctime.h"
#include "EngineLibrary.h"
#include "Geometry.h"
#include "IVideoCdNavigator.h"
#include "Message.h"

class TCdpilotigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(char DriveLetter READ DriveLetter WRITE SetDriveLetter)
    Q_PROPERTY(int TimerInterval READ TimerInterval)
public:
    // Motion states, as TNavigator's.
    enum Motion : std::int32_t {
        kPlaying = 0, kPaused = 1, kStopped = 2, kScanning = 3, kScanningBackward = 4, kStill = 6, kNotStarted = 7,
    };
    // A clock in milliseconds; the default is the platform's.
    using ClockFn = std::function<std::uint32_t()>;
    static constexpr std::uint32_t kPositionInterval = 1500;  // ms between accepted SetPosition calls

    explicit TCdpilotigator(QObject* owner = nullptr);
    ~TCdpilotigator() override;

    int StartUp();  // 1 when a navigator is bound
    void Terminate();
    bool IsBound() const { return m_navigator != nullptr; }

    void Play();
    void Play(std::uint32_t from_ms, std::uint32_t to_ms);
    void Stop();
    void Run() {}
    void MenuCall(std::uint32_t kind, std::uint32_t argument);
    void SetActivatePoint(std::int32_t x, std::int32_t y);
    void SetPause(bool on);
    void SetRate(std::int32_t rate);
    std::int32_t GetRate();
    void SetPosition(engine::PackedTime time);
    void SetPrecisePosition(std::uint32_t ms);
    engine::PackedTime GetLength();
    engine::PackedTime GetPosition();
    std::uint32_t GetPrecisePosition();
    std::uint32_t GetStartPosition();
    std::uint32_t GetEndPosition();
    std::int32_t GetCapabilities();
    std::int32_t GetCurrentTrack();
    std::int32_t GetItemType();
    std::int32_t GetScreenMode();
    bool GetPause();
    bool GetIsPal();
    std::int32_t GetMotion();
    // The engine's own last error, for an engine error message (2027) from
    // the Video CD navigator.
    std::uint32_t GetLastError();

    void SetDisplayHwnd(platform::WindowHandle window);
    void UpdateWindow();
    // The same with the destination (screen pixels) for the presenter.
    void UpdateWindow(const orvex::Rect& destination);
    void SetVideoParam(std::int32_t value);
    void SetBrightness(std::int32_t v) { SetColour(0, v, m_brightness); }
    void SetContrast(std::int32_t v) { SetColour(1, v, m_contrast); }
    void SetSaturation(std::int32_t v) { SetColour(2, v, m_saturation); }
    void SetHue(std::int32_t v) { SetColour(3, v, m_hue); }
    void SetGamma(std::int32_t v) { SetColour(4, v, m_gamma); }
    std::int32_t GetBrightness() const { return m_brightness; }
    std::int32_t GetContrast() const { return m_contrast; }
    std::int32_t GetSaturation() const { return m_saturation; }
    std::int32_t GetHue() const { return m_hue; }
    std::int32_t GetGamma() const { return m_gamma; }
    void CaptureFrame(const char* path);
    void SetScreenMode(bool on);
    void PaintColorKey(const orvex::Rect& rect);
    void SetVideoScanMode(std::int32_t mode);
    bool NotifyOverlayClientSize(const orvex::Rect* rect);

    char DriveLetter() const { return m_drive_letter; }
    void SetDriveLetter(char letter) { m_drive_letter = letter; }
    int TimerInterval() const { return 0; }
    Motion CachedMotion() const { return m_motion; }
    std::uint32_t LastResult() const { return m_last_result; }
    bool EngineHasThread() const { return m_engine_has_thread; }
    const std::string& ProgramFolder() const { return m_program_folder; }
    void SetClock(ClockFn clock) { m_clock = std::move(clock); }

signals:
    void OnVcdNavError(TCdpilotigator* sender, std::int32_t code);

private:
    void CreateCdpilot();
    void DestroyCdpilot();
    void Report(std::uint32_t code);
    void RefreshMotion(std::int32_t rate);
    void SetColour(std::int32_t kind, std::int32_t value, std::int32_t& stored);
    std::int32_t GetParam(std::uint32_t id, std::int32_t preset);
    std::uint32_t GetMs(std::uint32_t (IVideoCdNavigator::*query)(std::int32_t*));

    std::recursive_mutex m_lock;  // serialises this component's engine calls
    char m_drive_letter = 'D';
    std::string m_program_folder;
    std::uint32_t m_last_result = 0;
    engine::LoadedLibrary m_library;
    IVideoCdNavigator* m_navigator = nullptr;
    bool m_engine_has_thread = false;
    Motion m_motion = kNotStarted;
    Motion m_motion_before_pause = kNotStarted;
    bool m_paused = false;
    std::int32_t m_rate = 1000;
    std::int32_t m_brightness = 128, m_contrast = 128, m_saturation = 128, m_hue = 128, m_gamma = 128;
    platform::WindowHandle m_display = nullptr;
    orvex::Rect m_overlay_client;
    std::int32_t m_video_param = 0;
    std::int32_t m_video_scan_mode = 0;
    ClockFn m_clock;
    bool m_position_set = false;
    std::uint32_t m_last_position_call = 0;
};
