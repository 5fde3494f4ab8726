#pragma once
// When a left press on the video window becomes a move of the window: only
// once the pointer has travelled the platform's drag distance with the
// button held, and never from a press on a menu button or while the window
// fills the screen. A quick click or tap therefore never starts a move that
// the window manager would then keep following.
#include <QPoint>
#include <optional>

namespace app {

class WindowDragStart {
public:
    // A left press at `point`; `on_menu_button` when it hit a menu button.
    void Press(QPoint point, bool on_menu_button, bool full_screen) {
        m_from.reset();
        if (!on_menu_button && !full_screen) m_from = point;
    }
    // The pointer moved with the left button held: true once, when the
    // window should start moving.
    bool Move(QPoint point, int drag_distance) {
        if (!m_from || (point - *m_from).manhattanLength() < drag_distance) return false;
        m_from.reset();
        return true;
    }
    void Release() { m_from.reset(); }

private:
    std::optional<QPoint> m_from;  // where an armed press was made
};

}  // namespace app
