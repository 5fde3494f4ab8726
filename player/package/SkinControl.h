#pragma once
#include <QPixmap>
#include <QWidget>

// What the skinned controls share: the layout of their image strips and the
// mouse events the windows listen to.

// How the frames of a strip bitmap are laid out.
enum class TDirection {
    _Vertical,    // stacked top to bottom
    _Horizontal,  // side by side
};

// The size of one frame of a strip of `total` frames; empty when the strip
// is empty or total is not positive.
QSize StripFrameSize(const QPixmap& strip, TDirection direction, int total);
// Draws frame `frame` of the strip at the top left of the painter's device.
class QPainter;
void DrawStripFrame(QPainter& painter, const QPixmap& strip, TDirection direction, QSize frame_size, int frame);

// A skinned control: a widget that paints every pixel itself (no background
// erase) and reports the mouse as the windows expect. A left-button release
// inside the control raises OnClick unless the control raises it itself.
class TSkinControl : public QWidget {
    Q_OBJECT
public:
    explicit TSkinControl(QWidget* parent = nullptr);

signals:
    void OnClick();
    void OnMouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos);
    void OnMouseMove(Qt::MouseButtons buttons, QPoint pos);
    void OnMouseUp(Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos);

protected:
    // The control's own handling, run before the events above are raised.
    virtual void MouseDown(Qt::MouseButton, QPoint) {}
    virtual void MouseMove(QPoint) {}
    virtual void MouseUp(Qt::MouseButton, QPoint) {}
    // Controls with their own click rule turn the plain one off.
    void SetClickOnRelease(bool on) { m_click_on_release = on; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_click_on_release = true;
};
