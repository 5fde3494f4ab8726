#pragma once
// The Video CD caption controls of the panel: a 250 ms tick feeds the caption
// engine (TCCIControl) with the disc position and draws the rows it answers
// into 15 caption labels over the video window; a channel and font menu; the
// caption engine's browser window plays a caption segment through messages
// 2024 (play), 2025 (resume) and 2026 (pause), and hears 2034 when the
// segment has played. GUI thread only.
//
// Units: the navigator's precise position is in milliseconds, caption
// positions in CD sectors (75 a second). The caption clock runs
// kCaptionLagSectors behind the navigator; positions from the caption
// engine carry kCaptionPositionOffset.
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

#include "cci32.h"

namespace app {

inline constexpr std::uint32_t kSectorsPerSecond = 75;
inline constexpr std::uint32_t kCaptionLagSectors = 222;
inline constexpr std::uint32_t kCaptionPositionOffset = 100;
inline constexpr std::uint32_t kSegmentLengthOffset = 322;
inline constexpr int kCaptionLabelCount = 15;
inline constexpr int kCaptionTickMs = 250;
inline constexpr int kCaptionResyncDelayMs = 500;
// Messages exchanged with the caption engine's browser window.
inline constexpr int kWmVcdPlayItem = 2024, kWmVcdResume = 2025, kWmVcdPause = 2026, kWmVcdSegmentPlayed = 2034;
// Frames of the caption button.
inline constexpr int kCciFrameNormal = 0, kCciFrameBrowserShown = 2, kCciFrameDisabled = 4;

// Unsigned 32-bit arithmetic, as the engine counts.
constexpr std::uint32_t ToSectors(std::uint32_t ms) { return ms * kSectorsPerSecond / 1000u; }
constexpr std::uint32_t ToMilliseconds(std::uint32_t sectors) { return sectors * 1000u / kSectorsPerSecond; }
// The caption clock at a navigator position: 0 up to the lag.
constexpr std::uint32_t CaptionClock(std::uint32_t ms) {
    const std::uint32_t sectors = ToSectors(ms);
    return sectors < kCaptionLagSectors ? 0 : sectors - kCaptionLagSectors;
}

// What the caption controls use of the Video CD navigator.
class VcdCaptionPlayer {
public:
    virtual ~VcdCaptionPlayer() = default;
    virtual std::uint32_t GetPrecisePosition() = 0;  // ms
    virtual void SetPrecisePosition(std::uint32_t ms) = 0;
    virtual std::uint32_t GetStartPosition() = 0;
    virtual std::uint32_t GetEndPosition() = 0;
    virtual int GetMotion() = 0;
    virtual void SetPause(bool on) = 0;
    virtual void Play(std::uint32_t from_ms, std::uint32_t to_ms) = 0;
};

// What they use of the caption engine component.
class VcdCaptionEngine {
public:
    virtual ~VcdCaptionEngine() = default;
    // 1 erase, 2 display (rows in DispRows), 3 skip (to SkipPos), other: nothing.
    virtual std::int32_t Run(std::uint32_t position) = 0;
    virtual std::int32_t DispRows() = 0;
    virtual void GetDisplayInfo(cci::TCCI_DISPLAYINFO_PARAM* record) = 0;
    virtual std::uint32_t SkipPos() = 0;
    virtual void MoveCapPos(std::uint32_t position) = 0;
    virtual bool IsChannel_1() = 0;
    virtual bool IsChannel_2() = 0;
    virtual void SetChannel(std::int32_t channel) = 0;
    virtual void SetBrowserVisible(bool visible) = 0;
    virtual bool BrowserVisible() = 0;
    // Sends `message` (wParam 0, lParam 0) to the engine's browser window and
    // returns when it has been handled.
    virtual void SendBrowserMessage(int message) = 0;
    virtual void Close() = 0;
};

struct CaptionFontSetting {
    QString name = "Arial";
    int size = 18;
    QColor color = Qt::white;
    bool bold = true, italic = false, underline = false, strike_out = false;
};

class VcdCaptionControls : public QObject {
    Q_OBJECT
public:
    // `video` carries the caption labels; `button` shows a frame of the
    // caption button and enables it or not.
    VcdCaptionControls(VcdCaptionPlayer& player, VcdCaptionEngine& engine, QWidget* video,
                       std::function<void(int frame, bool enabled)> button, QObject* parent = nullptr);
    ~VcdCaptionControls() override;

    // The navigator's item type changed (1 and 2: a track plays). With a
    // caption file the button comes on and the captions follow the disc.
    void ItemTypeChanged(int item_type, bool caption_file_named);
    // Brings the engine's position to the navigator's after a move, once the
    // navigator has settled.
    void Resync();
    void ResyncNow();
    // The medium goes: button off, tick stopped, browser hidden, captions
    // erased, engine closed.
    void Release();

    void TimerCciTimer();
    void CciCtrlCapDisplay();
    void CciCtrlCapErase();
    void CciCtrlCapSkip();
    // Messages 2024-2026 from the engine's browser window.
    void WindowMessage(int message, std::uint32_t wparam, std::uint32_t lparam);
    void BtnCciClick();
    void PopupCciPopup();
    void MenuCciLanguage1Click();
    void MenuCciLanguage2Click();
    void MenuCciOffClick();
    void MenuCciFontClick();
    void ApplyCaptionFont();

    // --- state ---
    CaptionFontSetting CaptionFont;
    bool CaptionsActive = false;
    std::uint32_t SegmentEnd = 0;  // ms; 0 none
    int ButtonFrame() const { return m_frame; }
    bool ButtonEnabled() const { return m_enabled; }
    QTimer& TimerCci() { return m_timer; }
    QMenu& PopupCci() { return m_popup; }
    QAction* MenuCciLanguage1() { return m_language1; }
    QAction* MenuCciLanguage2() { return m_language2; }
    QAction* MenuCciOff() { return m_off; }
    QLabel* CaptionLabel(int i) { return m_labels[static_cast<std::size_t>(i)]; }
    // The font dialog; tests give their own (false: cancelled).
    std::function<bool(QFont& font, QColor& color)> FontDialog;

private:
    void SetButton(int frame, bool enabled);

    VcdCaptionPlayer& m_player;
    VcdCaptionEngine& m_engine;
    QPointer<QWidget> m_video;
    std::function<void(int, bool)> m_button;
    std::array<QLabel*, kCaptionLabelCount> m_labels{};
    QTimer m_timer;
    QTimer m_resync;
    QMenu m_popup;
    QAction* m_language1 = nullptr;
    QAction* m_language2 = nullptr;
    QAction* m_off = nullptr;
    QAction* m_font = nullptr;
    int m_frame = kCciFrameDisabled;
    bool m_enabled = false;
    bool m_browser_was_visible = false;
};

}  // namespace app
