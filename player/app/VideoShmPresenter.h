#pragma once
// The processor's path to an X server that shares memory with this
// process: each picture is converted straight into a shared segment and put
// on the window by the server (MIT-SHM), without a pass through the
// widget's backing store. Two segments take turns, so the next picture is
// converted while the server may still read the last one; a segment is
// reused only once the server has answered a request made after its put.
// Anything else (another platform, a remote display, an unusual visual) has
// no presenter, and the window paints through Qt as before.
// GUI thread only.
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>

#include "VideoFrames.h"

class QWidget;

namespace app {

class VideoShmPresenter {
public:
    // A presenter for `window` (a top-level widget), or null where its
    // display cannot take shared-memory pictures in 32-bit RGB.
    static std::unique_ptr<VideoShmPresenter> ForWindow(QWidget* window);
    ~VideoShmPresenter();
    VideoShmPresenter(const VideoShmPresenter&) = delete;
    VideoShmPresenter& operator=(const VideoShmPresenter&) = delete;

    // Shows `area` (window pixels) of `picture`, placed 1:1 with its top
    // left at `target`'s. False when nothing was put (the caller paints).
    bool Present(const VideoPicture& picture, const QRect& target, const QRect& area);

    // Pictures put so far.
    std::uint64_t Presented() const { return m_presented; }

    struct Connection;
    struct Segment;
    VideoShmPresenter(QWidget* window, std::unique_ptr<Connection> connection);

private:
    // A segment of at least `bytes` that the server no longer reads.
    Segment* FreeSegment(std::size_t bytes);

    QWidget* m_window;
    std::unique_ptr<Connection> m_connection;
    std::array<std::unique_ptr<Segment>, 2> m_segments;
    std::size_t m_next = 0;
    std::uint64_t m_presented = 0;
    bool m_failed = false;
};

}  // namespace app
