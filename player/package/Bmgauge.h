#pragma once
#include "SkinControl.h"

// Shows a level as the filled part of a gauge. The bitmap holds two images
// of the control's size: empty above full (_Horizontal, filling from the
// left) or empty left of full (_Vertical, filling from the bottom).
class TBmGauge : public TSkinControl {
    Q_OBJECT
public:
    explicit TBmGauge(QWidget* parent = nullptr);

    const QPixmap& Bitmap() const { return m_bitmap; }
    void SetBitmap(const QPixmap& bitmap);
    int CurrentLevel() const { return m_current_level; }
    void SetCurrentLevel(int level);   // ignored above MaximumLevel
    int MaximumLevel() const { return m_maximum_level; }
    void SetMaximumLevel(int level);   // shown at the next paint
    TDirection Direction() const { return m_direction; }
    void SetDirection(TDirection direction);

    // Sizes the control to one image of the bitmap.
    void FitSize();
    // Pixels filled along the gauge: none at a level below 0 or without a
    // positive maximum, at most the whole gauge.
    int FilledLength() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bitmap;
    int m_current_level = 50;
    int m_maximum_level = 100;
    TDirection m_direction = TDirection::_Horizontal;
};
