#pragma once
#include <QObject>
#include <QTimer>
#include <array>
#include <memory>

#include "CdAudioDevice.h"

enum class TMotion { NOT_READY = 0, PLAY = 1, PAUSE = 2, STOP = 3 };

// Plays audio CDs: opens the CD audio device for a drive, shows its tracks
// and position, and plays, pauses and stops through Motion. A one-second
// timer keeps the state in step with the device. GUI thread only.
class TMciCdAudio : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxTracks = 99;
    static constexpr int kStatusIntervalMs = 1000;

    explicit TMciCdAudio(QObject* owner = nullptr);
    ~TMciCdAudio() override;

    // The sound device and disc-access lock of the devices opened from now on.
    void SetDeviceOptions(const CdAudioOptions& options) { m_options = options; }

    // Opens the device for a drive ("D:"; null: the current drive).
    bool Open(const char* element);
    void Close();
    bool IsOpen() const { return m_device != nullptr; }

    int Tracks() const { return m_tracks; }
    int Track() const { return m_track; }
    void SetTrack(int track);
    int PositionInTrack() const { return m_position_in_track; }
    void SetPositionInTrack(int seconds);
    int LengthOfTrack() const { return GetLengthOfTrack(); }
    int GetLengthOfTrack() const;
    TMotion Motion() const { return m_motion; }
    void SetMotion(TMotion motion);
    bool Repeat() const { return m_repeat; }
    void SetRepeat(bool on) { m_repeat = on; }

    // Brings tracks, motion and position up to date with the device.
    void UpdateStatus();

signals:
    // A notification of the device, after the component has handled it.
    void Notified(CdNotify notify);

private:
    void MciCdAudioProc(CdNotify notify);

    CdAudioOptions m_options;
    std::unique_ptr<CdAudioDevice> m_device;
    QTimer m_status_timer;
    std::array<int, kMaxTracks + 1> m_lengths{};  // seconds, entries 1..99

    int m_tracks = 0;
    int m_track = 0;
    int m_position_in_track = 0;
    TMotion m_motion = TMotion::NOT_READY;
    bool m_repeat = false;
    bool m_ended_by_device = false;  // the device stopped playing on its own
};
