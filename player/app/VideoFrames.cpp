/*
 * Hands the newest overlay frame from the flipping thread to the window. The installed sink calls
 * Put, which crops the frame, keeps or copies its bytes and swaps it in as the newest picture;
 * Take empties that slot. The wake flag joins both sides: Put stores before setting it and Take
 * clears it before taking, so no picture is left without a wake.
 */
#include "VideoFrames.h"

#include <algorithm>
#include <cstring>

namespace app {
namespace {

// The mailbox whose sink is installed, so an older install that ends late
// does not remove a newer one.
std::mutex g_install_lock;
// Guarded by g_install_lock and only compared, not dereferenced.
const VideoFrameMailbox* g_installed = nullptr;

}  // namespace

void VideoFrameMailbox::Put(const platform::OverlayFrame& frame) {
    const int surface_w = static_cast<int>(frame.width), surface_h = static_cast<int>(frame.height);
    // The shown part, its left on a pixel pair.
    int left = std::clamp(frame.source.left, 0, surface_w) & ~1;
    int top = std::clamp(frame.source.top, 0, surface_h);
    // Bounded below by left, so a reversed rectangle becomes empty rather than negative.
    int right = std::clamp(frame.source.right, left, surface_w);
    int bottom = std::clamp(frame.source.bottom, top, surface_h);
    // An empty source rectangle means the whole surface.
    if (right <= left || bottom <= top) left = 0, top = 0, right = surface_w, bottom = surface_h;
    const int width = right - left, height = bottom - top;
    if (!frame.bytes || width <= 0 || height <= 0) return;
    auto picture = std::make_shared<VideoPicture>();
    picture->hold = platform::HoldOverlayFrame(frame);
    // Both packed formats use two bytes a pixel.
    picture->data = frame.bytes + static_cast<std::ptrdiff_t>(top) * frame.pitch + left * 2;
    picture->pitch = frame.pitch;
    if (!picture->hold) {  // bytes valid only during this call: copied
        // The copy drops the gap between rows: 720 pixels give a pitch of 1440.
        const std::size_t row_bytes = static_cast<std::size_t>(width) * 2;
        picture->copy.resize(row_bytes * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(picture->copy.data() + y * row_bytes, picture->data + static_cast<std::ptrdiff_t>(y) * frame.pitch,
                        row_bytes);
        picture->data = picture->copy.data();
        picture->pitch = static_cast<std::ptrdiff_t>(row_bytes);
    }
    picture->format = frame.format == platform::OverlayFormat::Uyvy ? PackedYuv::Uyvy : PackedYuv::Yuy2;
    if (frame.aspectWidth > 0 && frame.aspectHeight > 0) picture->aspect = QSize(frame.aspectWidth, frame.aspectHeight);
    picture->width = width;
    picture->height = height;
    const orvex::Rect& d = frame.destination;
    picture->destination = d.width() > 0 && d.height() > 0 ? QRect(d.left, d.top, d.width(), d.height()) : QRect();
    picture->visible = frame.visible;
    picture->sequence = frame.sequence;
    std::shared_ptr<VideoPicture> replaced;
    {
        std::scoped_lock lock(m_lock);
        // The old picture is swapped out here and released after the lock, so freeing its buffer
        // does not hold up Take.
        replaced = std::exchange(m_newest, std::move(picture));
    }
    m_received.fetch_add(1);
    if (!m_wake_pending.exchange(true) && m_wake) m_wake();
}

std::shared_ptr<const VideoPicture> VideoFrameMailbox::Take() {
    // Cleared first: a Put after this line wakes the window again.
    m_wake_pending.store(false);
    std::scoped_lock lock(m_lock);
    // Null when a Put slipped in after the flag was cleared: its picture was taken then, and its
    // wake finds nothing.
    return std::exchange(m_newest, nullptr);
}

VideoFrameSinkInstall::VideoFrameSinkInstall(std::shared_ptr<VideoFrameMailbox> mailbox)
    : m_mailbox(std::move(mailbox)) {
    std::scoped_lock lock(g_install_lock);
    g_installed = m_mailbox.get();
    // The sink shares ownership, so the mailbox lives as long as the sink can call it.
    platform::SetOverlayFrameSink([mailbox = m_mailbox](const platform::OverlayFrame& frame) { mailbox->Put(frame); });
}

VideoFrameSinkInstall::~VideoFrameSinkInstall() {
    std::scoped_lock lock(g_install_lock);
    if (g_installed != m_mailbox.get()) return;
    g_installed = nullptr;
    platform::SetOverlayFrameSink({});
}

}  // namespace app
