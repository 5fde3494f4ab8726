#pragma once
#include "SkinControl.h"

// Shows one frame of a strip bitmap (LED digits, indicators).
class TBmFrame : public TSkinControl {
    Q_OBJECT
public:
    explicit TBmFrame(QWidget* parent = nullptr);

    const QPixmap& Bitmap() const { return m_bitmap; }
    void SetBitmap(const QPixmap& bitmap);
    int CurrentFrame() const { return m_current_frame; }
    void SetCurrentFrame(int frame);
    int TotalFrames() const { return m_total_frames; }
    void SetTotalFrames(int total);
    TDirection Direction() const { return m_direction; }
    void SetDirection(TDirection direction);

    // Sizes the control to one frame of the strip.
    void FitSize();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bitmap;
    int m_current_frame = 0;
    int m_total_frames = 1;
    TDirection m_direction = TDirection::_Vertical;
};
