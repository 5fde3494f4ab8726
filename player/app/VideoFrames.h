#pragma once
// The overlay's flips on their way from the render thread to the video
// window. The frame sink (render thread) keeps each flipped frame's buffer
// as it is (no copy: the surface draws into a fresh buffer while one is
// kept, which it rarely needs to, since the window lets go of a picture
// when the next comes), makes it the newest picture and wakes the window
// once; the window (GUI thread) takes the newest picture when it wakes.
// Older pictures that were never taken are simply replaced: the window
// shows what is on screen now, never a queue.
//
// Threads: Put on the flipping thread, Take on the GUI thread. One short
// lock guards the newest picture; no call is made under it, so neither
// side ever waits for the other's work.
#include <QRect>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Overlay.h"
#include "YuvToRgb.h"

namespace app {

// One flipped frame, the part of the surface that is shown.
struct VideoPicture {
    platform::OverlayFrameHold hold;     // the flipped buffer, as flipped
    std::vector<std::uint8_t> copy;      // the shown part, for a frame that came without its buffer
    const std::uint8_t* data = nullptr;  // the shown part's top left pixel
    std::ptrdiff_t pitch = 0;            // bytes from a row to the next
    PackedYuv format = PackedYuv::Yuy2;
    int width = 0;
    int height = 0;
    QRect destination;  // screen pixels, empty before the overlay is placed
    QSize aspect;       // the shape it is meant to be seen at (display width to height); empty: unknown
    bool visible = false;
    std::uint64_t sequence = 0;

    const std::uint8_t* Row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * pitch; }
};

class VideoFrameMailbox {
public:
    // `wake` runs on the flipping thread after a Put that found the window
    // without a pending wake; it must only post (never wait).
    explicit VideoFrameMailbox(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // Flipping thread: keeps the frame's shown part as the newest picture.
    void Put(const platform::OverlayFrame& frame);
    // GUI thread: the newest picture not taken yet, or null.
    std::shared_ptr<const VideoPicture> Take();

    std::uint64_t Received() const { return m_received.load(); }

private:
    std::function<void()> m_wake;
    std::mutex m_lock;
    std::shared_ptr<VideoPicture> m_newest;  // guarded by m_lock
    std::atomic<bool> m_wake_pending{false};
    std::atomic<std::uint64_t> m_received{0};
};

// Makes a mailbox the process's overlay frame sink for as long as it lives
// (the sink is removed, and any running call finished, before it ends).
class VideoFrameSinkInstall {
public:
    explicit VideoFrameSinkInstall(std::shared_ptr<VideoFrameMailbox> mailbox);
    ~VideoFrameSinkInstall();
    VideoFrameSinkInstall(const VideoFrameSinkInstall&) = delete;
    VideoFrameSinkInstall& operator=(const VideoFrameSinkInstall&) = delete;

private:
    std::shared_ptr<VideoFrameMailbox> m_mailbox;
};

}  // namespace app
