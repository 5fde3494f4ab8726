/*
 * Keeps a motion, track and position for the GUI in step with a CD audio device. Commands go
 * through SetMotion to the device, while a timer tick runs UpdateStatus, which reads the track
 * lengths when a disc appears and copies the device's mode and position back. Notifications are
 * queued to this object's thread and end in MciCdAudioProc, which plays again from track 1 when
 * repeat is on. Without an open device the commands do nothing.
 */
#include "Mcicdaud.h"

#include <algorithm>

TMciCdAudio::TMciCdAudio(QObject* owner) : QObject(owner) {
    m_status_timer.setInterval(kStatusIntervalMs);
    connect(&m_status_timer, &QTimer::timeout, this, &TMciCdAudio::UpdateStatus);
}

TMciCdAudio::~TMciCdAudio() { Close(); }

bool TMciCdAudio::Open(const char* element) {
    if (m_device) return true;
    // The device's notifications reach this object on its own thread; those
    // still queued when it is gone are dropped with it.
    m_device = CdAudioDevice::Open(element ? element : "", m_options, [this](CdNotify notify) {
        QMetaObject::invokeMethod(this, [this, notify] { MciCdAudioProc(notify); }, Qt::QueuedConnection);
    });
    if (!m_device) return false;
    UpdateStatus();
    m_status_timer.start();
    return true;
}

void TMciCdAudio::Close() {
    if (!m_device) return;
    // Goes before the reset, because SetMotion does nothing without a device.
    SetMotion(TMotion::STOP);
    m_device.reset();
    m_tracks = 0;
    m_position_in_track = 0;
    m_motion = TMotion::NOT_READY;
    m_status_timer.stop();
}

void TMciCdAudio::SetMotion(TMotion motion) {
    // Asking for the current motion is ignored, so a restart has to leave PLAY first.
    if (!m_device || m_motion == TMotion::NOT_READY || m_motion == motion) return;
    // Cleared so that a late Successful does not restart a disc that was stopped on request.
    m_ended_by_device = false;
    switch (motion) {
    case TMotion::PLAY:
        m_device->Play({m_track, m_position_in_track / 60, m_position_in_track % 60, 0}, true);
        break;
    case TMotion::PAUSE: m_device->Pause(); break;
    case TMotion::STOP:
        m_device->Pause();
        m_position_in_track = 0;
        break;
    default: return;
    }
    m_motion = motion;
}

void TMciCdAudio::SetTrack(int track) {
    if (m_motion == TMotion::NOT_READY || track < 1 || track > m_tracks) return;
    m_track = track;
    if (m_motion == TMotion::PLAY) {
        // STOP takes the position back to 0, so the new track plays from its start.
        SetMotion(TMotion::STOP);
        SetMotion(TMotion::PLAY);
    }
}

void TMciCdAudio::SetPositionInTrack(int seconds) {
    if (m_motion == TMotion::NOT_READY || seconds < 0 || seconds > GetLengthOfTrack()) return;
    m_position_in_track = seconds;
    if (m_motion == TMotion::PLAY) {
        // PAUSE rather than STOP, which would clear the position just set.
        SetMotion(TMotion::PAUSE);
        SetMotion(TMotion::PLAY);
    }
}

int TMciCdAudio::GetLengthOfTrack() const {
    return m_track >= 0 && m_track <= kMaxTracks ? m_lengths[static_cast<std::size_t>(m_track)] : 0;
}

void TMciCdAudio::UpdateStatus() {
    if (!m_device) return;
    const bool present = m_device->MediaPresent();
    if (m_motion == TMotion::NOT_READY && present) {
        m_motion = TMotion::STOP;
        m_track = 1;
        m_position_in_track = 0;
        m_tracks = std::min(m_device->NumberOfTracks(), kMaxTracks);
        m_lengths.fill(0);
        for (int t = 1; t <= m_tracks; ++t) {
            // Whole minutes and seconds: the frames are dropped.
            const int frames = m_device->TrackLength(t);
            // 16000 frames give 3 minutes and 33 seconds, stored as 213.
            const int minutes = frames / (60 * CdAudioDevice::kFramesPerSecond);
            const int seconds = frames / CdAudioDevice::kFramesPerSecond % 60;
            m_lengths[static_cast<std::size_t>(t)] = minutes * 60 + seconds;
        }
    } else if (m_motion != TMotion::NOT_READY && !present) {
        m_motion = TMotion::NOT_READY;
        m_track = 0;
        m_position_in_track = 0;
        return;
    }
    switch (m_device->Mode()) {
    case CdMode::NotReady:
    case CdMode::Open: m_motion = TMotion::NOT_READY; break;
    case CdMode::Stop:
        // A stop asked for through SetMotion has already left PLAY, so a stopped device under PLAY
        // ended by itself.
        if (m_motion == TMotion::PLAY) m_ended_by_device = true;
        // The device reports a pause as Stop too, so PAUSE has to be kept here.
        if (m_motion != TMotion::PAUSE) m_motion = TMotion::STOP;
        break;
    case CdMode::Play: m_motion = TMotion::PLAY; break;
    }
    if (m_motion == TMotion::PLAY) {
        const CdTmsf at = m_device->Position();
        m_track = at.track;
        m_position_in_track = at.minutes * 60 + at.seconds;
    }
}

void TMciCdAudio::MciCdAudioProc(CdNotify notify) {
    if (notify == CdNotify::Successful && m_repeat) {
        if (m_motion == TMotion::PLAY) {
            SetTrack(1);
        } else if (m_motion == TMotion::STOP && m_ended_by_device) {
            // The status tick saw the end before this notification came.
            m_track = 1;
            m_position_in_track = 0;
            SetMotion(TMotion::PLAY);
        }
    }
    emit Notified(notify);
}
