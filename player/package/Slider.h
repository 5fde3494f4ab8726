#pragma once
#include "SkinControl.h"

// A slider drawn from a background and a knob bitmap. KnobPos runs from 0 to
// 1000 along a track inside the background, kept clear of the edges by
// half the knob and Margin. Dragging the knob moves it with the pointer; a
// press on the track moves it to the press. OnClick comes on release.
class TBitSlider : public TSkinControl {
    Q_OBJECT
public:
    static constexpr int kMaxPos = 1000;

    explicit TBitSlider(QWidget* parent = nullptr);

    const QPixmap& BkgndBitmap() const { return m_bkgnd; }
    void SetBkgndBitmap(const QPixmap& bitmap);
    // Refused when the knob would leave no track.
    const QPixmap& KnobBitmap() const { return m_knob; }
    void SetKnobBitmap(const QPixmap& bitmap);
    TDirection Direction() const { return m_direction; }
    void SetDirection(TDirection direction);
    int KnobPos() const { return m_knob_pos; }
    void SetKnobPos(int pos);  // ignored outside 0..1000 and while the user moves the knob
    int Margin() const { return m_margin; }
    void SetMargin(int margin);  // refused when it would leave no track

    // The track's length along the moving axis for a knob and margin.
    int TrackLength(const QPixmap& knob, int margin) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void MouseDown(Qt::MouseButton button, QPoint pos) override;
    void MouseMove(QPoint pos) override;
    void MouseUp(Qt::MouseButton button, QPoint pos) override;

private:
    int Along(QPoint p) const { return m_direction == TDirection::_Horizontal ? p.x() : p.y(); }
    void TrackFromKnob();
    QPoint KnobPoint() const;
    int PositionFromPoint(QPoint p) const;
    void PositionUpdate(int pos);
    void JumpStep();

    QPixmap m_bkgnd;
    QPixmap m_knob;
    TDirection m_direction = TDirection::_Horizontal;
    int m_knob_pos = 0;
    int m_margin = 0;

    QPoint m_track_start;
    QPoint m_track_end;
    QPoint m_knob_centre;
    QPoint m_last_mouse;
    bool m_dragging = false;
    int m_jump = 0;  // 0 none, 1 towards the start, 2 towards the end
};
