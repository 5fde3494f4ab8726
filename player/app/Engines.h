#pragma once
// What the control panel needs of its engine components: the disc manager,
// the DVD navigator, the Video CD navigator, the file player and the CD
// audio player. The components bind the engine libraries; the panel only
// polls and commands them through these operations, named as the
// components name them. Times are packed words: byte 0 hours, byte 1
// minutes, byte 2 seconds.
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace app {

class DvdCaptionSource;  // CaptionSource.h

// Motion states of the navigators.
enum Motion : int {
    kMotionPlaying = 0, kMotionPaused = 1, kMotionStopped = 2, kMotionForwardScan = 3,
    kMotionBackwardScan = 4, kMotionSlowScan = 5, kMotionStill = 6, kMotionNotStarted = 7
};
// Play states of the file player.
enum FileState : int {
    kFilePlaying = 1000, kFileStopped = 1001, kFileSlowForward = 1003, kFilePaused = 1004,
    kFileForwardScan = 1005, kFileFastForward = 1006, kFileBackwardScan = 1007
};
// Motion of the CD audio player.
enum CdMotion : int { kCdPlaying = 1, kCdPaused = 2, kCdStopped = 3 };

// Capability bits of the DVD navigator.
inline constexpr std::uint32_t kCapsDisplayWindow = 0x2;
inline constexpr std::uint32_t kCapsDriveNotReady = 0x10000;
// Navigator domains of the menus.
inline constexpr int kDomainVideoManagerMenu = 4, kDomainTitleSetMenu = 5;
inline constexpr int kDomainTitle = 6;
// Playback rates in thousandths of normal speed; backward is 50000 plus the speed.
inline constexpr int kNormalRate = 1000, kSlowRate = 500, kStepRate = 0, kBackwardRate = 50000;
// The file player's error for a file that plays at normal speed only.
inline constexpr std::uint32_t kFileNoTrickPlay = 0xD0007;
// Bit 0 of the disabled operations: the title may not be resumed.
inline constexpr std::uint32_t kUopNoResume = 0x1;
// The button selections of the navigator, and the number meaning "the highlighted one".
enum ButtonKind : int { kButtonUp = 0, kButtonDown = 1, kButtonLeft = 2, kButtonRight = 3, kButtonActivate = 4 };
inline constexpr int kHighlightedButton = 0xFFFF;
// The navigator's menus.
inline constexpr int kMenuTitle = 2, kMenuRoot = 3;

inline int PackedHours(std::uint32_t t) { return static_cast<int>(t & 0xFF); }
inline int PackedMinutes(std::uint32_t t) { return static_cast<int>((t >> 8) & 0xFF); }
inline int PackedSeconds(std::uint32_t t) { return static_cast<int>((t >> 16) & 0xFF); }
inline std::uint32_t PackedToSeconds(std::uint32_t t) {
    return static_cast<std::uint32_t>(PackedHours(t) * 3600 + PackedMinutes(t) * 60 + PackedSeconds(t));
}
inline std::uint32_t SecondsToPacked(std::uint32_t s) {
    return ((s / 3600) & 0xFF) | ((s / 60 % 60) << 8) | ((s % 60) << 16);
}

class DiscManagerComponent {
public:
    virtual ~DiscManagerComponent() = default;
    virtual int GetNumberOfDrives() = 0;
    virtual char GetDriveLetter(int index) = 0;
    virtual int GetDriveIndex() = 0;
    virtual void SetIsCdRomDrive(bool on) = 0;
    virtual void SetDriveIndex(int index) = 0;
    virtual std::uint32_t GetMagicNumber() = 0;
    // The pending media event of the current drive (0 none, 2 new medium,
    // 3 removal), taken.
    virtual int GetMediaEvent() = 0;
    // The tray of the current drive.
    virtual bool GetEjected() { return false; }
    virtual void SetEjected(bool) {}
};

class NavigatorComponent {
public:
    virtual ~NavigatorComponent() = default;
    virtual void Run() = 0;
    virtual std::uint32_t GetCapabilities() = 0;
    virtual int GetTimerInterval() = 0;
    virtual void SetDisplay(QWidget* display) = 0;
    virtual void SetDriveLetter(char letter) = 0;
    virtual void Stop() = 0;

    virtual int GetTitle() = 0;
    virtual int GetPartOfTitle() = 0;
    virtual int GetNumberOfPartOfTitles() = 0;
    virtual void SetPartOfTitle(int chapter) = 0;
    virtual std::uint32_t GetPosition() = 0;
    virtual std::uint32_t GetLength() = 0;
    virtual void SetPosition(std::uint32_t time) = 0;
    virtual int GetDomain() = 0;
    virtual int GetMotion() = 0;
    virtual std::uint32_t GetDisabledUOPs() = 0;

    virtual int GetNumberOfAudioStreams() = 0;
    virtual int GetAudioStream() = 0;
    virtual std::string GetAudioStreamString(int n) = 0;
    virtual void SetAudioStream(int n) = 0;
    virtual int GetNumberOfSubpictureStreams() = 0;
    virtual int GetSubpictureStream() = 0;
    virtual bool GetSubpictureEnabled() = 0;
    virtual std::string GetSubpictureStreamString(int n) = 0;
    virtual void SetSubpictureStream(int n) = 0;
    virtual void SetSubpictureEnabled(bool on) = 0;
    virtual int GetNumberOfAngles() = 0;
    virtual int GetAngle() = 0;
    virtual void SetAngle(int n) = 0;
    virtual int GetNumberOfMenuLanguages() = 0;
    virtual std::string GetMenuLanguageString(int n) = 0;

    virtual bool GetIsPal() = 0;
    virtual bool GetIsTvSystemAvailable() = 0;
    virtual void SetVideoParam(std::uint32_t value) = 0;
    virtual void SetAspectRatio(bool keep) = 0;
    virtual void SetDolbySurround(bool on) = 0;
    virtual void SetVideoScanMode(int mode) = 0;
    virtual void SetParentalLevel(int level) = 0;
    virtual int GetParentalLevel() = 0;
    virtual void SetActivatePoint(int x, int y) = 0;
    virtual void SetSelectPoint(int x, int y) = 0;
    virtual bool GetOverButton() = 0;

    // --- captions ---
    // The recognised caption lines of the DVD engine; null: none.
    virtual DvdCaptionSource* CaptionSource() { return nullptr; }

    // Starting and stopping a medium, and the transport; a component that
    // cannot do one does nothing (StartUp and PlayFileDs then fail).
    virtual int StartUp() { return 0; }  // 1 when the engine is bound
    virtual void Terminate() {}
    virtual void Play() {}
    virtual bool PlayFileDs(const std::string&) { return false; }
    virtual int GetGraphMode() { return 0; }
    virtual void SetGraphMode(int) {}
    virtual void SetPause(bool) {}
    virtual void SetRate(int) {}
    virtual int GetRate() { return kNormalRate; }
    virtual int GetNumberOfTitles() { return 0; }
    virtual void SetTitle(int) {}
    virtual void NextPg() {}
    virtual void PreviousPg() {}
    virtual void MenuCall(int) {}
    virtual void Resume() {}
    virtual void GoUp() {}
    virtual void SelectButton(int, int) {}

    // --- video window and engine errors ---
    // Where the picture goes (screen pixels), and the part of the window it
    // may show in (null: all of it).
    virtual void UpdateWindow(const QRect& /*screen_rect*/) {}
    virtual void PaintColorKey(const QRect* /*screen_rect*/) {}
    virtual void SetScreenMode(bool /*full_screen*/) {}
    // The engine's last result, asked of the engine.
    virtual std::uint32_t GetLastError() { return 0; }
    // Receives every non-zero engine result the component reports.
    virtual void SetErrorHandler(std::function<void(std::uint32_t)> /*handler*/) {}
    virtual void SetKaraokeMode(int /*mode*/) {}
};

class VcdNavigatorComponent {
public:
    virtual ~VcdNavigatorComponent() = default;
    virtual void Run() = 0;
    virtual void SetDisplay(QWidget* display) = 0;
    virtual void SetDriveLetter(char letter) = 0;
    virtual void Stop() = 0;
    virtual int GetCurrentTrack() = 0;
    virtual std::uint32_t GetPosition() = 0;
    virtual std::uint32_t GetLength() = 0;
    virtual void SetPosition(std::uint32_t time) = 0;
    virtual std::uint32_t GetPrecisePosition() = 0;  // ms
    virtual int GetMotion() = 0;
    virtual int GetItemType() = 0;
    virtual bool GetIsPal() = 0;
    virtual void MenuCall(int kind, int argument) = 0;
    virtual void SetVideoParam(std::uint32_t value) = 0;
    virtual void SetVideoScanMode(int mode) = 0;
    virtual void SetActivatePoint(int x, int y) = 0;

    virtual int StartUp() { return 0; }
    virtual void Terminate() {}
    virtual void SetPause(bool) {}
    virtual void SetRate(int) {}

    // --- video window and engine errors ---
    // Where the picture goes (screen pixels), and the part of the window it
    // may show in (null: all of it).
    virtual void UpdateWindow(const QRect& /*screen_rect*/) {}
    virtual void PaintColorKey(const QRect* /*screen_rect*/) {}
    virtual void SetScreenMode(bool /*full_screen*/) {}
    // The engine's last result, asked of the engine.
    virtual std::uint32_t GetLastError() { return 0; }
    // Receives every non-zero engine result the component reports.
    virtual void SetErrorHandler(std::function<void(std::uint32_t)> /*handler*/) {}
};

class FilePlayerComponent {
public:
    virtual ~FilePlayerComponent() = default;
    virtual std::uint32_t GetPosition() = 0;
    virtual std::uint32_t GetLength() = 0;
    virtual void SetPosition(std::uint32_t time) = 0;
    virtual int GetState() = 0;
    virtual bool GetIsPal() = 0;
    virtual void SetVideoParam(std::uint32_t value) = 0;
    virtual void SetAspectRatio(bool keep) = 0;
    virtual void Close() = 0;
    // The matrix-surround (Lt/Rt) down-mix of the file's sound.
    virtual void SetDolbySurround(bool /*on*/) {}

    // The video window the player draws into; set before Open.
    virtual void SetDisplay(QWidget*) {}
    // False when the file cannot be played (the error is reported).
    virtual bool Open(const std::string&) { return false; }
    virtual void Play() {}
    virtual void Stop() {}
    virtual void Pause() {}
    virtual void Resume() {}
    virtual void SetRate(int) {}
    virtual std::uint32_t GetLastError() { return 0; }

    // --- video window and engine errors ---
    // Where the picture goes (screen pixels), and the part of the window it
    // may show in (null: all of it).
    virtual void UpdateWindow(const QRect& /*screen_rect*/) {}
    virtual void PaintColorKey(const QRect* /*screen_rect*/) {}
    virtual void SetScreenMode(bool /*full_screen*/) {}
    // Receives every non-zero engine result the component reports.
    virtual void SetErrorHandler(std::function<void(std::uint32_t)> /*handler*/) {}
};

class CdAudioComponent {
public:
    virtual ~CdAudioComponent() = default;
    virtual int GetTrack() = 0;
    virtual int GetPositionInTrack() = 0;  // seconds
    virtual int GetTrackLength() = 0;      // seconds
    virtual int GetMotion() = 0;
    virtual void SetTrack(int track) = 0;
    virtual void SetPositionInTrack(int seconds) = 0;
    virtual void Stop() = 0;

    // The drive ("X:"); false when it holds no audio disc.
    virtual bool Open(const std::string&) { return false; }
    virtual void Close() {}
    virtual void SetMotion(int) {}  // a CdMotion
};

// Makes the components; a null answer is a component that cannot be made.
class EngineFactory {
public:
    virtual ~EngineFactory() = default;
    virtual std::unique_ptr<DiscManagerComponent> CreateDiscManager() = 0;
    virtual std::unique_ptr<NavigatorComponent> CreateNavigator() = 0;
    virtual std::unique_ptr<VcdNavigatorComponent> CreateVcdNavigator() = 0;
    // The players made on first use; null when there are none.
    virtual std::unique_ptr<FilePlayerComponent> CreateFilePlayer() { return nullptr; }
    virtual std::unique_ptr<CdAudioComponent> CreateCdAudio() { return nullptr; }
};

}  // namespace app
