#pragma once
#include <QTimer>
#include <memory>

#include "SkinControl.h"

// A push button drawn from a strip bitmap: frame CurrentFrame at rest, the
// next frame while held down. OnClick comes on release over the button and,
// when Repeated, while it is held: first after 400 ms, then every
// RepeatInterval ms, paused while the pointer is off the button.
class TBmButton : public TSkinControl {
    Q_OBJECT
public:
    explicit TBmButton(QWidget* parent = nullptr);
    ~TBmButton() override;

    const QPixmap& Bitmap() const { return m_bitmap; }
    void SetBitmap(const QPixmap& bitmap);
    TDirection Direction() const { return m_direction; }
    void SetDirection(TDirection direction);
    int TotalFrames() const { return m_total_frames; }
    void SetTotalFrames(int total);
    int CurrentFrame() const { return m_current_frame; }
    void SetCurrentFrame(int frame);
    bool Repeated() const { return m_repeated; }
    void SetRepeated(bool on) { m_repeated = on; }
    int RepeatInterval() const { return m_repeat_interval; }
    void SetRepeatInterval(int ms) { m_repeat_interval = ms; }

    // Sizes the button to one frame of the strip.
    void FitSize();

    static constexpr int kFirstRepeatMs = 400;

protected:
    void paintEvent(QPaintEvent* event) override;
    void MouseDown(Qt::MouseButton button, QPoint pos) override;
    void MouseMove(QPoint pos) override;
    void MouseUp(Qt::MouseButton button, QPoint pos) override;

private:
    void ShowFrame(int frame);
    void RepeatTick();

    QPixmap m_bitmap;
    TDirection m_direction = TDirection::_Vertical;
    int m_total_frames = 1;
    int m_current_frame = 0;
    bool m_repeated = false;
    int m_repeat_interval = 100;

    int m_shown_frame = 0;
    bool m_held = false;
    bool m_inside = false;
    std::unique_ptr<QTimer> m_repeat_timer;  // exists while a repeating button is held
    bool m_first_tick = false;
};
