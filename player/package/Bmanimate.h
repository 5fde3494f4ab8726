#pragma once
#include <QTimer>

#include "Bmframe.h"

// Steps through the frames StartFrame..StopFrame (either way) every
// Interval ms while Play is on; at the end it starts over when Repeated,
// else it stops on StopFrame and raises OnStopFrame.
class TBmAnimation : public TBmFrame {
    Q_OBJECT
public:
    explicit TBmAnimation(QWidget* parent = nullptr);

    int StartFrame() const { return m_start_frame; }
    void SetStartFrame(int frame) { m_start_frame = frame; }
    int StopFrame() const { return m_stop_frame; }
    void SetStopFrame(int frame) { m_stop_frame = frame; }
    int Interval() const { return m_interval; }
    void SetInterval(int ms) { m_interval = ms; }
    bool Repeated() const { return m_repeated; }
    void SetRepeated(bool on) { m_repeated = on; }
    bool Play() const { return m_play; }
    void SetPlay(bool on);

signals:
    void OnStopFrame();

private:
    void Tick();

    int m_start_frame = 0;
    int m_stop_frame = 0;
    int m_interval = 100;
    bool m_repeated = false;
    bool m_play = false;
    QTimer m_timer;
    int m_step = 1;
};
