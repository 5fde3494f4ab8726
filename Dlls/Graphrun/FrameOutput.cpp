// Pictures from the graph's application sink into an overlay surface.
#include "FrameOutput.h"

#include <algorithm>
#include <cstring>

namespace graphrun {

// Opens the display at the first picture and keeps it, with one surface, between calls. Each
// picture is copied in row by row, flipped and delivered; a step that fails returns false and
// drops that picture only.
FrameOutput::FrameOutput() = default;
FrameOutput::~FrameOutput() = default;

bool FrameOutput::show(const std::uint8_t* data, std::int32_t stride, std::uint32_t width, std::uint32_t height) {
    using platform::OverlayStatus;
    if (!data || width == 0 || height == 0) return false;
    if (!m_display) m_display = platform::OverlayDisplay::open();
    if (!m_display) return false;
    if (m_surface && m_surface->is_lost()) {
        if (m_surface->restore() != OverlayStatus::Ok) return false;
    }
    if (!m_surface || m_surface->width() != width || m_surface->height() != height) {
        // The old surface goes first, so a failed create leaves m_surface null and the next
        // picture tries again.
        m_surface.reset();
        std::unique_ptr<platform::OverlaySurface> surface;
        if (m_display->create_surface(platform::OverlayFormat::Yuy2, width, height, true, surface) != OverlayStatus::Ok)
            return false;
        const orvex::Rect whole{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
        surface->update(whole, whole, true);
        m_surface = std::move(surface);
    }
    std::uint8_t* target = nullptr;
    std::int32_t pitch = 0;
    if (m_surface->lock(target, pitch) != OverlayStatus::Ok) return false;
    // YUY2 takes two bytes a pixel: a width of 320 needs 640 bytes. With a pitch of 704 and a
    // stride of 640, 640 are copied and the last 64 of each target row stay untouched.
    const std::size_t rowBytes = std::min<std::size_t>(static_cast<std::size_t>(width) * 2,
                                                       static_cast<std::size_t>(std::min(pitch, stride)));
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(target + static_cast<std::size_t>(pitch) * y, data + static_cast<std::size_t>(stride) * y, rowBytes);
    m_surface->unlock();
    platform::OverlayDelivery delivery;
    if (m_surface->flip(delivery) != OverlayStatus::Ok) return false;
    delivery.deliver();
    return true;
}

}  // namespace graphrun
