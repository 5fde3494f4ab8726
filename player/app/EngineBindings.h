/*
 * Adapters between the panel's component interfaces and the engine classes. In the navigators and
 * the file player, SetDisplay ties a message target to a widget and hands that target to the
 * component; from then on what the engine posts can reach the window, while SetErrorHandler
 * carries failures separately. The disc binding has no window and stores the last disc signal
 * until GetMediaEvent collects it. Simple calls are forwarded in place, and those that need a
 * check or a conversion of their arguments are defined out of line.
 */
#pragma once
// The panel's engine components on the real ones: each binding owns one
// component of player/engine (which binds its engine library by name) and
// answers the panel's operations with the component's, converting where
// the two differ (a QWidget display becomes a message target the engines
// post to; signed panel values become the engines' unsigned ones; the drive
// component's disc events become a pending media event). GUI thread only.
#include <QObject>
#include <QPointer>
#include <memory>

#include "Discman.h"
#include "Engines.h"
#include "Message.h"
#include "Navgator.h"
#include "NavigatorCaptions.h"
#include "Tiller.h"
#include "fpengn.h"

namespace app {

// The video window as the engines see it: a message target that hands what
// the engines post, from any thread, to the GUI thread, where it is raised
// as Arrived while the window lives. It must outlive the engine given it.
class VideoWindowTarget : public QObject, public platform::MessageTarget {
    Q_OBJECT
public:
    // Binds the window; a video window also takes what arrives.
    void Bind(QWidget* window);
    // Null before Bind and again once the widget has been destroyed.
    QWidget* Window() const { return m_window; }
    // May run on an engine's thread, so it must not read m_window there; it only queues the work
    // and returns.
    void post(platform::Message message) override;

signals:
    // Raised from the queued call, after post has returned. The reference lasts only for the emit,
    // so a receiver that keeps the message must copy it.
    void Arrived(const platform::Message& message);

private:
    // Not owned. It turns null by itself when the widget dies, which is what lets a late message
    // be dropped.
    QPointer<QWidget> m_window;
};

// Turns the component's signals into a value the panel can poll; the other operations pass
// straight through.
class DiscManagerBinding final : public DiscManagerComponent {
public:
    // The connected lambdas capture `this`. That holds because m_component, which raises the
    // signals, is a member and goes with the binding.
    DiscManagerBinding();
    // A reference into the binding, valid only while the binding lives.
    TDiscManager& Component() { return m_component; }

    int GetNumberOfDrives() override { return m_component.GetNumberOfDrives(); }
    char GetDriveLetter(int index) override { return m_component.GetDriveLetter(index); }
    int GetDriveIndex() override { return m_component.GetDriveIndex(); }
    void SetIsCdRomDrive(bool on) override { m_component.SetIsCdRomDrive(on); }
    void SetDriveIndex(int index) override { m_component.SetDriveIndex(index); }
    std::uint32_t GetMagicNumber() override { return m_component.GetMagicNumber(); }
    // Reading uses the event up: a second call with nothing new in between answers 0.
    int GetMediaEvent() override;
    bool GetEjected() override { return m_component.GetEjected(); }
    void SetEjected(bool eject) override { m_component.SetEjected(eject); }

private:
    TDiscManager m_component;
    // 0 for nothing, 2 for inserted, 3 for ejected. It holds one event, not a queue.
    int m_pending = 0;
};

// Signed panel numbers that become unsigned are checked in the out-of-line setters, where a
// negative one is ignored. Getters cast the other way in place and without a check, which keeps
// values up to 2147483647.
class NavigatorBinding final : public NavigatorComponent {
public:
    TNavigator& Component() { return m_component; }
    // The target given to the engine, for connecting to Arrived. Connect after SetDisplay, since
    // binding a different window clears existing connections.
    VideoWindowTarget& Display() { return m_display; }

    void Run() override { m_component.Run(); }
    std::uint32_t GetCapabilities() override { return m_component.GetCapabilities(); }
    int GetTimerInterval() override { return static_cast<int>(m_component.GetTimerInterval()); }
    void SetDisplay(QWidget* display) override;
    void SetDriveLetter(char letter) override { m_component.SetDriveLetter(letter); }
    void Stop() override { m_component.Stop(); }

    int GetTitle() override { return static_cast<int>(m_component.GetTitle()); }
    int GetPartOfTitle() override { return static_cast<int>(m_component.GetPartOfTitle()); }
    int GetNumberOfPartOfTitles() override { return static_cast<int>(m_component.GetNumberOfPartOfTitles()); }
    void SetPartOfTitle(int chapter) override;
    std::uint32_t GetPosition() override { return m_component.GetPosition(); }
    std::uint32_t GetLength() override { return m_component.GetLength(); }
    void SetPosition(std::uint32_t time) override { m_component.SetPosition(time); }
    int GetDomain() override { return m_component.GetDomain(); }
    int GetMotion() override { return m_component.GetMotion(); }
    std::uint32_t GetDisabledUOPs() override { return m_component.GetDisabledUOPs(); }

    int GetNumberOfAudioStreams() override { return static_cast<int>(m_component.GetNumberOfAudioStreams()); }
    int GetAudioStream() override { return static_cast<int>(m_component.GetAudioStream()); }
    std::string GetAudioStreamString(int n) override;
    void SetAudioStream(int n) override;
    int GetNumberOfSubpictureStreams() override {
        return static_cast<int>(m_component.GetNumberOfSubpictureStreams());
    }
    int GetSubpictureStream() override { return static_cast<int>(m_component.GetSubpictureStream()); }
    bool GetSubpictureEnabled() override { return m_component.GetSubpictureEnabled(); }
    std::string GetSubpictureStreamString(int n) override;
    void SetSubpictureStream(int n) override;
    void SetSubpictureEnabled(bool on) override { m_component.SetSubpictureEnabled(on); }
    int GetNumberOfAngles() override { return static_cast<int>(m_component.GetNumberOfAngles()); }
    int GetAngle() override { return static_cast<int>(m_component.GetAngle()); }
    void SetAngle(int n) override;
    int GetNumberOfMenuLanguages() override { return static_cast<int>(m_component.GetNumberOfMenuLanguages()); }
    // Empty for a negative number, so an empty string does not prove that a language exists
    // without a name.
    std::string GetMenuLanguageString(int n) override;

    bool GetIsPal() override { return m_component.GetIsPal(); }
    bool GetIsTvSystemAvailable() override { return m_component.GetIsTvSystemAvailable(); }
    // Only the type changes: all 32 bits reach the component, so 0x80000000 arrives as a negative
    // number.
    void SetVideoParam(std::uint32_t value) override { m_component.SetVideoParam(static_cast<std::int32_t>(value)); }
    // The component takes a number here, so the flag is spelled out as 1 or 0.
    void SetAspectRatio(bool keep) override { m_component.SetAspectRatio(keep ? 1 : 0); }
    void SetDolbySurround(bool on) override { m_component.SetDolbySurround(on); }
    void SetVideoScanMode(int mode) override;
    void SetParentalLevel(int level) override;
    int GetParentalLevel() override { return static_cast<int>(m_component.GetParentalLevel()); }
    // Coordinates go through unchecked, negative ones included, unlike the stream numbers.
    void SetActivatePoint(int x, int y) override { m_component.SetActivatePoint(QPoint(x, y)); }
    void SetSelectPoint(int x, int y) override { m_component.SetSelectPoint(QPoint(x, y)); }
    bool GetOverButton() override { return m_component.OverButton(); }
    // Never null, and owned by this binding: the caller must not delete it or use it after the
    // binding is gone.
    DvdCaptionSource* CaptionSource() override { return &m_captions; }

    int StartUp() override { return m_component.StartUp(); }
    void Terminate() override { m_component.Terminate(); }
    void Play() override { m_component.Play(); }
    // Needs a nonzero graph mode and a graph player first. False covers both a missing graph and a
    // file that does not run, so the result alone does not tell them apart.
    bool PlayFileDs(const std::string& file_name) override;
    // While this answers 0, PlayFileDs refuses without trying the file.
    int GetGraphMode() override { return m_component.GraphMode(); }
    void SetGraphMode(int mode) override { m_component.SetGraphMode(mode); }
    void SetPause(bool on) override { m_component.SetPause(on); }
    void SetRate(int rate) override { m_component.SetRate(rate); }
    int GetRate() override { return m_component.GetRate(); }
    int GetNumberOfTitles() override { return static_cast<int>(m_component.GetNumberOfTitles()); }
    void SetTitle(int title) override;
    void NextPg() override { m_component.NextPg(); }
    void PreviousPg() override { m_component.PreviousPg(); }
    void MenuCall(int menu) override;
    void Resume() override { m_component.Resume(); }
    void GoUp() override { m_component.GoUp(); }
    // Only `number` is checked; `kind` stays signed and is passed on as it is.
    void SelectButton(int kind, int number) override;

    // --- video window and engine errors ---
    void UpdateWindow(const QRect& r) override;
    // Null is accepted and paints nothing.
    void PaintColorKey(const QRect* r) override;
    void SetScreenMode(bool on) override { m_component.SetScreenMode(on); }
    std::uint32_t GetLastError() override { return m_component.GetLastError(); }
    // Replaces the earlier handler; an empty one ends the reports, and GetLastError can still be
    // asked.
    void SetErrorHandler(std::function<void(std::uint32_t)> handler) override;
    void SetKaraokeMode(int mode) override { m_component.SetKaraokeMode(mode); }

private:
    VideoWindowTarget m_display;  // declared first: outlives the engine
    TNavigator m_component;
    // Built from m_component, so it must be declared after it: it is made last and destroyed
    // first.
    NavigatorCaptions m_captions{m_component};
};

// Shaped like NavigatorBinding, but this component takes and answers more numbers as signed. The
// track, item type and scan mode therefore need no cast, and MenuCall is the one operation that
// checks for negatives.
class VcdNavigatorBinding final : public VcdNavigatorComponent {
public:
    TCdpilotigator& Component() { return m_component; }
    VideoWindowTarget& Display() { return m_display; }

    void Run() override { m_component.Run(); }
    void SetDisplay(QWidget* display) override;
    void SetDriveLetter(char letter) override { m_component.SetDriveLetter(letter); }
    void Stop() override { m_component.Stop(); }
    int GetCurrentTrack() override { return m_component.GetCurrentTrack(); }
    std::uint32_t GetPosition() override { return m_component.GetPosition(); }
    std::uint32_t GetLength() override { return m_component.GetLength(); }
    void SetPosition(std::uint32_t time) override { m_component.SetPosition(time); }
    std::uint32_t GetPrecisePosition() override { return m_component.GetPrecisePosition(); }
    int GetMotion() override { return m_component.GetMotion(); }
    int GetItemType() override { return m_component.GetItemType(); }
    bool GetIsPal() override { return m_component.GetIsPal(); }
    // Ignored unless both numbers are 0 or more, so -1 cannot stand for "no argument"; pass 0
    // instead if the menu kind needs none.
    void MenuCall(int kind, int argument) override;
    void SetVideoParam(std::uint32_t value) override { m_component.SetVideoParam(static_cast<std::int32_t>(value)); }
    void SetVideoScanMode(int mode) override { m_component.SetVideoScanMode(mode); }
    // Two plain numbers here, where NavigatorBinding has to build a QPoint.
    void SetActivatePoint(int x, int y) override { m_component.SetActivatePoint(x, y); }
    int StartUp() override { return m_component.StartUp(); }
    void Terminate() override { m_component.Terminate(); }
    void SetPause(bool on) override { m_component.SetPause(on); }
    void SetRate(int rate) override { m_component.SetRate(rate); }

    // --- video window and engine errors ---
    void UpdateWindow(const QRect& r) override;
    // Null paints nothing; otherwise the rectangle is converted and passed on.
    void PaintColorKey(const QRect* r) override;
    void SetScreenMode(bool on) override { m_component.SetScreenMode(on); }
    std::uint32_t GetLastError() override { return m_component.GetLastError(); }
    void SetErrorHandler(std::function<void(std::uint32_t)> handler) override;

private:
    VideoWindowTarget m_display;  // declared first: outlives the engine
    TCdpilotigator m_component;
};

// Maps the panel's file operations onto a component that names some of them differently: the last
// error comes from LastResult, and the surround switch sets the stereo mode.
class FilePlayerBinding final : public FilePlayerComponent {
public:
    TDvdFilePlay& Component() { return m_component; }
    VideoWindowTarget& Display() { return m_display; }
    // Hands the video window to the file player before a file is opened.
    void SetDisplay(QWidget* display) override;
    // The component sees the name only up to its first NUL, and the pointer lasts no longer than
    // `file_name`, so it cannot be kept after the call.
    bool Open(const std::string& file_name) override { return m_component.Open(file_name.c_str()); }
    void Play() override { m_component.Play(); }
    void Stop() override { m_component.Stop(); }
    void Pause() override { m_component.Pause(); }
    void Resume() override { m_component.Resume(); }
    void SetRate(int rate) override { m_component.SetRate(rate); }
    std::uint32_t GetLastError() override { return m_component.LastResult(); }

    std::uint32_t GetPosition() override { return m_component.GetPosition(); }
    std::uint32_t GetLength() override { return m_component.GetLength(); }
    void SetPosition(std::uint32_t time) override { m_component.SetPosition(time); }
    // The component's states are the panel's numbers (1000 playing .. 1007
    // backward scan).
    int GetState() override { return m_component.GetState(); }
    // The file player reports no television system: files count as NTSC.
    bool GetIsPal() override { return false; }
    // This component takes the value unsigned, so the navigators' cast is not needed.
    void SetVideoParam(std::uint32_t value) override { m_component.SetVideoParam(value); }
    void SetAspectRatio(bool keep) override { m_component.SetAspectRatio(keep ? 1 : 0); }
    // The flag is passed on as it is, not inverted: surround on means SetStereoMode(true).
    void SetDolbySurround(bool on) override { m_component.SetStereoMode(on); }
    void Close() override { m_component.Close(); }

    // --- video window and engine errors ---
    void UpdateWindow(const QRect& r) override;
    void PaintColorKey(const QRect* r) override;
    // Here the component wants a number, while both navigators take the flag itself.
    void SetScreenMode(bool on) override { m_component.SetScreenMode(on ? 1 : 0); }
    // One handler at a time, as for the navigators: a new one replaces the old, an empty one
    // disconnects it.
    void SetErrorHandler(std::function<void(std::uint32_t)> handler) override;

private:
    VideoWindowTarget m_display;  // declared first: outlives the engine
    // Must stay below m_display: members die in reverse order, so the player is gone before the
    // target it posts to.
    TDvdFilePlay m_component;
};

// The program's factory: every component is made at once; each binds its
// engine library when it starts (the drive component at creation).
class EngineBindings final : public EngineFactory {
public:
    // The caller owns what it gets. The factory keeps no record of it and may be destroyed first.
    std::unique_ptr<DiscManagerComponent> CreateDiscManager() override;
    std::unique_ptr<NavigatorComponent> CreateNavigator() override;
    std::unique_ptr<VcdNavigatorComponent> CreateVcdNavigator() override;
    std::unique_ptr<FilePlayerComponent> CreateFilePlayer() override;
    // The concrete class comes from its own header, which only the definition needs; users of this
    // one see just the interface.
    std::unique_ptr<CdAudioComponent> CreateCdAudio() override;
};

}  // namespace app
