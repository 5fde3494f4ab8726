#pragma once
// TDvdFilePlay: the file play component. It plays one media file through
// the file player library (Filereel), bound at Open and released at Close
// so each file gets a fresh engine, and keeps a coarse play state for the
// panel. Every non-zero engine result goes to OnError. GUI thread only.
#include <QObject>
#include <cstdint>

#include "Ctime.h"
#include "EngineLibrary.h"
#include "Geometry.h"
#include "Message.h"

namespace filereel { class IFilePlayer; }

class TDvdFilePlay : public QObject {
    Q_OBJECT
public:
    // Play states.
    enum State : std::int16_t {
        kPlaying = 1000,
        kStopped = 1001,
        kClosed = 1002,
        kStill = 1003,
        kPaused = 1004,
        kSlow = 1005,
        kForwardScan = 1006,
        kBackwardScan = 1007,
    };
    static constexpr std::size_t kMaxFileName = 127;

    explicit TDvdFilePlay(QObject* owner = nullptr);
    ~TDvdFilePlay() override;

    // Opens and plays a file. A file whose length is unknown opens all the
    // same (LengthKnown() is then false and trick play is not offered). A
    // name longer than kMaxFileName is refused with kFileNameTooLong.
    bool Open(const char* name);
    void Close();
    void Play();
    void Stop();
    void Pause();
    void Resume();
    void SetRate(std::int32_t rate);
    std::int32_t Rate() const { return m_rate; }
    engine::PackedTime GetLength();
    engine::PackedTime GetPosition();
    void SetPosition(engine::PackedTime time);

    void SetDisplayHwnd(platform::WindowHandle window);
    void UpdateWindow();
    // The same with the destination (screen pixels).
    void UpdateWindow(const orvex::Rect& destination);
    void NotifyOverlayClientSize(const orvex::Rect& client);
    void PaintColorKey(const orvex::Rect* rect);
    void SetAspectRatio(std::uint32_t value);
    void SetScreenMode(std::uint32_t value);
    void SetVideoParam(std::uint32_t value);
    void SetStereoMode(bool surround);

    State GetState() const { return m_state; }
    std::uint32_t LastResult() const { return m_last_result; }
    // False when the engine found no length for the open file: no time
    // search or scan then.
    bool LengthKnown() const { return m_length_known; }
    const char* FileName() const { return m_file_name; }
    bool IsBound() const { return m_player != nullptr; }

signals:
    void OnError(TDvdFilePlay* sender, std::int32_t code);

private:
    bool CreateFilePlay();
    void DestroyFilePlay();
    void Report(std::uint32_t code);
    void StateFromRate(std::int32_t rate);

    char m_file_name[kMaxFileName + 1] = {};
    engine::LoadedLibrary m_library;
    filereel::IFilePlayer* m_player = nullptr;
    engine::PackedTime m_position = 0;
    engine::PackedTime m_length = 0;
    State m_state = kClosed;
    std::int32_t m_rate = 1000;
    std::uint32_t m_last_result = 0;
    bool m_length_known = true;
    platform::WindowHandle m_display = nullptr;
    std::uint32_t m_video_param = 0;
    std::int32_t m_stereo_mode = 0;
    std::uint32_t m_screen_mode = 0;
    std::uint32_t m_aspect_ratio = 0;
};
