/*
 * Advances the shown frame on each timer tick from the start frame towards the stop frame, then
 * begins again or stops and signals.
 */
#include "Bmanimate.h"

TBmAnimation::TBmAnimation(QWidget* parent) : TBmFrame(parent), m_timer(this) {
    m_timer.setObjectName("AnimationTimer");
    connect(&m_timer, &QTimer::timeout, this, &TBmAnimation::Tick);
}

void TBmAnimation::SetPlay(bool on) {
    m_play = on;
    if (on) m_step = m_start_frame < m_stop_frame ? 1 : -1;
    SetCurrentFrame(m_start_frame);
    m_timer.setInterval(m_interval);
    if (on) m_timer.start();
    else m_timer.stop();
}

void TBmAnimation::Tick() {
    // Playing 0 to 3, the ticks show 1, 2 and 3; a fourth computes 4, which is past the end, so
    // the last frame keeps its full interval.
    int frame = CurrentFrame() + m_step;
    const bool passed = m_step > 0 ? frame > m_stop_frame : frame < m_stop_frame;
    bool stopped = false;
    if (passed) {
        if (m_repeated) {
            frame = m_start_frame;
        } else {
            frame = m_stop_frame;
            m_timer.stop();
            m_play = false;
            stopped = true;
        }
    }
    SetCurrentFrame(frame);
    if (stopped) emit OnStopFrame();
}
