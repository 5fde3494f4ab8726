/*
 * Keeps one overlay surface alive, lends its memory to a caller that packs a picture into it, and
 * flips the result to the screen. Create has to succeed first; each picture then goes through
 * Lock, Unlock and Flip in that order, while Place separately decides where on the screen the
 * surface appears. Output hands every caller the same instance, so display, surface and format are
 * shared state.
 */
#include "OverlayOutput.h"

#include <cstring>
#include <utility>

#include "Clock.h"
#include "DisplayLock.h"
#include "OverlayFit.h"
#include "Pictor.h"

namespace orvex::pictor {

OverlayOutput& Output() {
    static OverlayOutput output;
    return output;
}

orvex::ResultCode OverlayOutput::Create(std::uint32_t width, std::uint32_t height) {
    // The old surface and display go first, and each failure below leaves both empty, so Exists()
    // is false after a failed Create.
    Release();
    m_display = platform::OverlayDisplay::open();
    if (!m_display) return pictor_result::NoDisplay;
    for (platform::OverlayFormat f : {platform::OverlayFormat::Yuy2, platform::OverlayFormat::Uyvy}) {
        // The format outranks the back buffer: YUY2 without one is tried before UYVY with one. The
        // break leaves only this inner loop, hence the second test below.
        for (bool back : {true, false}) {
            std::unique_ptr<platform::OverlaySurface> s;
            if (m_display->create_surface(f, width, height, back, s) == platform::OverlayStatus::Ok && s) {
                m_surface = std::move(s);
                m_format = f;
                break;
            }
        }
        if (m_surface) break;
    }
    if (!m_surface) {
        m_display.reset();
        return pictor_result::NoOverlay;
    }
    m_screen = m_display->screen();
    m_minStretch = Caps().minStretch;
    return 0;
}

void OverlayOutput::Release() {
    // Blackening needs the surface, so it precedes both resets.
    if (m_surface) Clear();
    m_surface.reset();
    m_display.reset();
}

platform::OverlayCaps OverlayOutput::Caps() const {
    return EffectiveOverlayCaps(m_display ? m_display->caps() : std::nullopt);
}

orvex::ResultCode OverlayOutput::Place(orvex::Rect source, orvex::Rect destination) {
    if (!m_display || !m_surface) return 0;
    const platform::OverlayCaps caps = Caps();
    destination = FitDestRect(source, destination, caps);
    ClipToScreen(source, destination, m_screen);
    // Captures by reference, so both tries use the fitted and clipped rectangles.
    auto update = [&] { return m_surface->update(source, destination, true); };
    platform::OverlayStatus st = update();
    if (st == platform::OverlayStatus::Ok) return 0;
    if (st == platform::OverlayStatus::NoStretchHardware) {
        // The mark outlasts this call until ClearNoStretchMark, and later fits read it.
        m_noStretch = true;
        return pictor_result::NoStretch;
    }
    // Lost surfaces come back before the second try.
    if (!m_display->restore_primary()) return pictor_result::PlacementFailed;
    if (m_surface->is_lost() && m_surface->restore() != platform::OverlayStatus::Ok)
        return pictor_result::PlacementFailed;
    st = update();
    if (st == platform::OverlayStatus::Ok) return 0;
    if (st == platform::OverlayStatus::NoStretchHardware) {
        m_noStretch = true;
        return pictor_result::NoStretch;
    }
    return pictor_result::PlacementFailed;
}

bool OverlayOutput::FillColourKey(const orvex::Rect& rect) {
    if (!m_display) return false;
    const std::uint64_t start = platform::tick_ms64();
    while (!m_display->fill_colour_key(rect)) {
        // Checked only after a failed fill, so at least one attempt is made; the thread keeps
        // retrying for up to 500 ms.
        if (platform::tick_ms64() - start >= 500) return false;
    }
    return true;
}

bool OverlayOutput::Clear() {
    if (!m_surface) return false;
    // The front buffer plus its back buffers; the flip after each fill brings up the next one.
    const std::uint32_t surfaces = m_surface->back_buffer_count() + 1;
    // Video black: Y 16, Cb and Cr 128 (Y 0 lies below the nominal range).
    const std::uint8_t black[4] = {0x10, 0x80, 0x10, 0x80};
    const std::uint8_t blackUyvy[4] = {0x80, 0x10, 0x80, 0x10};
    const std::uint8_t* pattern = Uyvy() ? blackUyvy : black;
    for (std::uint32_t i = 0; i < surfaces; ++i) {
        std::uint8_t* data = nullptr;
        std::int32_t pitch = 0;
        if (m_surface->lock(data, pitch) != platform::OverlayStatus::Ok) break;
        for (std::uint32_t y = 0; y < m_surface->height(); ++y) {
            // Signed arithmetic, so a negative pitch steps upwards through memory.
            std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * pitch;
            // Four bytes hold two pixels: width 720 fills 1440 bytes a row, and an odd last column
            // is left alone.
            for (std::uint32_t x = 0; x + 2 <= m_surface->width(); x += 2) std::memcpy(row + 2 * x, pattern, 4);
        }
        m_surface->unlock();
        Flip();
    }
    return true;
}

bool OverlayOutput::Lock(std::uint8_t*& data, std::int32_t& pitch) {
    if (!m_surface) return false;
    // After false nothing is locked, so the caller must not write or call Unlock.
    if (m_surface->is_lost() && m_surface->restore() != platform::OverlayStatus::Ok) return false;
    return m_surface->lock(data, pitch) == platform::OverlayStatus::Ok;
}

void OverlayOutput::Unlock() {
    if (m_surface) m_surface->unlock();
}

void OverlayOutput::Flip() {
    if (!m_surface) return;
    // A failed flip is ignored: the next frame flips again.
    platform::OverlayDelivery delivery;
    if (m_surface->flip(delivery) == platform::OverlayStatus::Ok) DeliverFlip(std::move(delivery));
}

}  // namespace orvex::pictor
