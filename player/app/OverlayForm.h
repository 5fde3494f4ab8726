#pragma once
// The video window TOverlayForm: the window the engines show the picture
// in. The overlay's flips reach it through the process's frame sink (see
// VideoFrames.h) and are drawn where the video module placed them, in RGB
// converted on the graphics processor when an OpenGL context exists, else
// by the processor's fast path. It keeps the picture's aspect ratio,
// switches to full screen, letterboxes a wide picture there, shows a short
// information line, carries the caption labels, forwards the mouse to the
// DVD menu buttons, and takes the engines' notifications (2024 end of
// stream, 2026 display aspect, 2027 engine error, 2028 picture size).
// GUI thread only.
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QWindow>
#include <QTimer>
#include <QWidget>
#include <array>
#include <deque>
#include <memory>

#include "Message.h"
#include "VideoFrames.h"
#include "VideoSizing.h"
#include "WindowDrag.h"

namespace app {

class TMainCtrlForm;
class VideoGlView;
class VideoShmPresenter;

class TOverlayForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInfoShownMs = 3000;
    static constexpr int kCaptionLabels = 15;
    // How the picture reaches the screen.
    enum class Renderer { Gpu, Cpu };

    explicit TOverlayForm(QWidget* parent = nullptr);
    ~TOverlayForm() override;

    // The panel whose medium and components the window follows.
    void SetPanel(TMainCtrlForm* panel);

    QMenu* PopupMenu() { return &m_popup; }
    QMenu* MenuTitlePopup = nullptr;
    QMenu* MenuChapterPopup = nullptr;
    QMenu* MenuAudioPopup = nullptr;
    QMenu* MenuSubtitlePopup = nullptr;
    QAction* MenuSubtitleOff = nullptr;
    QMenu* MenuAnglePopup = nullptr;
    QAction* MenuKaraoke = nullptr;
    QAction* MenuHide = nullptr;
    QAction* MenuFullScreen = nullptr;
    QAction* MenuShowControl = nullptr;
    QMenu& Popup() { return m_popup; }
    QAction* MenuAllVocal = nullptr;
    QAction* MenuKeepAspectRatio = nullptr;
    QMenu* MenuScreenSize = nullptr;
    QAction* Menu320x240 = nullptr;
    QAction* Menu640x480 = nullptr;
    QAction* Menu720x480 = nullptr;
    std::array<QLabel*, kCaptionLabels> CaptionLabels{};

    // The information line; ShowInfo does nothing while it is locked.
    bool InfoLocked() const { return m_info_locked; }
    void SetInfoLocked(bool locked) { m_info_locked = locked; }
    void ShowInfo(const QString& text);
    void InfoTimerTimer();
    bool InfoShown() const { return m_info_shown; }
    QString InfoText() const { return m_info.isVisible() ? m_info.text() : QString(); }

    // --- sizes ---
    QSize WideSize{720, 480};
    QSize NormalSize{640, 480};
    QSize TargetSize{640, 480};
    bool FitOnResize = false;
    bool Wide = false;
    int DisplayMode = 3;
    void SetClientSize(int width, int height);
    void KeepOnScreen();
    void FitAspectToClient();
    void FormResize();
    // A user's drag of `edge` to `rect` (frame coordinates), brought to the
    // aspect when it is kept for a DVD.
    void WmSizing(SizingEdge edge, QRect& rect);
    QSize MinimumTrackSize() const;
    void Menu320x240Click() { ApplyMenuSize(320, 240); }
    void Menu640x480Click() { ApplyMenuSize(640, 480); }
    void Menu720x480Click() { ApplyMenuSize(720, 480); }
    void MenuKeepAspectRatioClick();

    // --- full screen and painting ---
    void ToggleFullScreen();
    bool IsFullScreen() const { return isFullScreen() || isMaximized(); }
    // The client rectangle in screen pixels, or `rect`, to the engine of
    // the current medium.
    void UpdateEngineWindow(const QRect* rect = nullptr);
    // Where the picture may show (the colour key's area), in client
    // pixels; null for the whole client.
    void PaintColorKey(const QRect* rect = nullptr);
    void PaintLetterbox();
    void ShowControlPanel();
    void MenuAllVocalClick(QAction* item);
    void PopupMenu1Popup();

    // --- the engines' notifications ---
    // Dispatches one message the engines posted to the window.
    void EngineMessage(const platform::Message& message);
    void WmEngineEos(const platform::Message& message);
    void WmEngineAspect(const platform::Message& message);
    void WmEngineError(const platform::Message& message);
    void WmVideoSize(const platform::Message& message);

    // --- the picture ---
    Renderer PictureRenderer() const { return m_renderer; }
    // Forces the processor's path (tests, and displays whose OpenGL fails).
    void UseCpuRenderer();
    // Pictures drawn so far and the newest one's flip number.
    std::uint64_t PicturesShown() const { return m_pictures_shown; }
    // Of them, the pictures put on the screen straight from shared memory.
    std::uint64_t PicturesPutDirectly() const;
    std::uint64_t LastSequence() const { return m_last_sequence; }
    // Takes the newest flipped frame now (it normally comes with the wake).
    void TakePicture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class VideoGlView;
    bool KeepAspect() const;
    bool DvdPlays() const;
    int Media() const;
    bool Letterboxed() const;
    QRect PictureRect() const;  // where the newest picture goes, client pixels
    // A picture's destination where it is now: one within an area told to
    // the engine before goes to the same place in the `client` area.
    QRect PlacedNow(const QRect& destination, const QRect& client) const;
    // The shape the picture is shown at (width to height; empty: as it comes).
    QSize ShownAspect() const;
    // Whether the picture keeps its shape in the window (else fills it).
    bool KeepsShape() const;
    QRect KeyRect() const;      // where pictures may show, client pixels
    void ApplyMenuSize(int width, int height);
    // The processor's path: black around the picture, the picture in
    // `area` (client pixels).
    void DrawPicture(QPainter& painter, const QRegion& area);
    // Converts the picture shown 1:1 at `target` straight into the pixels
    // the painter paints (the window's backing store); false when that
    // surface is not a plain 32-bit image.
    bool ConvertIntoDevice(QPainter& painter, const QRect& target, const QRegion& area);
    // Puts the picture's `area` on the screen past the backing store, where
    // the display allows and nothing of the window lies over it.
    bool PutDirectly(const QRect& area);
    bool LabelOver(const QRect& area) const;
    void PlaceInfo();

    QPointer<TMainCtrlForm> m_panel;
    QAction* m_show_control_separator = nullptr;
    QMenu m_popup;
    QLabel m_info;
    QTimer m_info_timer;
    bool m_info_locked = false;
    bool m_info_shown = false;

    QPoint MouseDownPoint, MouseUpPoint;
    QRect DragRect;
    bool PopupAllowed = true;
    bool Dragging = false;
    WindowDragStart m_drag;  // a left press that may become a move of the window
    bool m_in_resize = false;
    bool m_setting_size = false;  // the program, not the user, sizes the window
    QRect m_last_geometry;
    QRect m_key_rect;  // empty: the whole client
    QSize m_sized_aspect;  // the shape the window was last sized to
    // The areas last told to the engine (screen pixels), the newest last.
    static constexpr std::size_t kToldAreasKept = 8;
    std::deque<QRect> m_told_areas;
    QRect m_normal_geometry;  // where the window was before full screen

    std::shared_ptr<VideoFrameMailbox> m_mailbox;
    std::unique_ptr<VideoFrameSinkInstall> m_sink;
    std::shared_ptr<const VideoPicture> m_picture;  // the newest, kept for the GPU path's redraws
    QImage m_rgb;  // the picture in RGB, for a scaled one only
    std::uint64_t m_rgb_sequence = 0;
    Renderer m_renderer = Renderer::Cpu;
    std::unique_ptr<VideoGlView> m_gl;
    std::unique_ptr<VideoShmPresenter> m_shm;
    bool m_shm_tried = false;
    // The screen shows a newer picture than the backing store holds, so an
    // exposed part must be painted again, not copied from the store.
    bool m_store_behind = false;
    QPointer<QWindow> m_watched_window;
    std::uint64_t m_pictures_shown = 0;
    std::uint64_t m_last_sequence = 0;
};

}  // namespace app
