#include "CdAudioBinding.h"

namespace app {

// The panel's motion numbers are the component's.
static_assert(kCdPlaying == static_cast<int>(TMotion::PLAY) && kCdPaused == static_cast<int>(TMotion::PAUSE) &&
              kCdStopped == static_cast<int>(TMotion::STOP));

bool CdAudioBinding::Open(const std::string& device) {
    // A drive without an audio disc keeps no device open.
    if (!m_component.Open(device.c_str())) return false;
    if (m_component.Tracks() > 0) return true;
    m_component.Close();
    return false;
}

void CdAudioBinding::SetMotion(int motion) {
    if (motion == kCdPlaying || motion == kCdPaused || motion == kCdStopped)
        m_component.SetMotion(static_cast<TMotion>(motion));
}

}  // namespace app
