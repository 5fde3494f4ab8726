#pragma once
// The panel's CD audio player on the real one: TMciCdAudio of the control
// package, which plays an audio disc's tracks through the sound device.
// GUI thread only.
#include "Engines.h"
#include "Mcicdaud.h"

namespace app {

class CdAudioBinding final : public CdAudioComponent {
public:
    TMciCdAudio& Component() { return m_component; }

    int GetTrack() override { return m_component.Track(); }
    int GetPositionInTrack() override { return m_component.PositionInTrack(); }
    int GetTrackLength() override { return m_component.GetLengthOfTrack(); }
    int GetMotion() override { return static_cast<int>(m_component.Motion()); }
    void SetTrack(int track) override { m_component.SetTrack(track); }
    void SetPositionInTrack(int seconds) override { m_component.SetPositionInTrack(seconds); }
    void Stop() override { m_component.SetMotion(TMotion::STOP); }
    bool Open(const std::string& device) override;
    void Close() override { m_component.Close(); }
    void SetMotion(int motion) override;

private:
    TMciCdAudio m_component;
};

}  // namespace app
