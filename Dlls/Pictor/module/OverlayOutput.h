#pragma once
// The overlay the pictures are shown in: a YUY2 (or else UYVY) surface with
// a back buffer when the display gives one, placed in the video window at a
// destination rectangle. Every call runs under the display lock.
#include <cstdint>
#include <memory>

#include "Geometry.h"
#include "Overlay.h"
#include "ResultCodes.h"

namespace orvex::pictor {

class OverlayOutput {
public:
    // Releases what exists and creates the display and a width x height
    // surface: 0, 0x1000007 (no display) or 0x1000008 (no surface).
    orvex::ResultCode Create(std::uint32_t width, std::uint32_t height);
    // Fills the surface black and forgets it and the display.
    void Release();
    bool Exists() const { return m_surface != nullptr; }

    // Shows the source part of the surface at the destination (screen
    // pixels), fitted to the display's limits and clipped to the screen:
    // 0, 0x100000E (the display cannot stretch so; the no-stretch mark is
    // set) or 0x100000C.
    orvex::ResultCode Place(orvex::Rect source, orvex::Rect destination);
    // The capabilities a fit works with (read again on every call).
    platform::OverlayCaps Caps() const;
    bool FillColourKey(const orvex::Rect& rect);
    // Black into every buffer of the surface.
    bool Clear();

    bool Lock(std::uint8_t*& data, std::int32_t& pitch);
    void Unlock();
    void Flip();
    // The shape the flips from now on are meant to be seen at.
    void SetAspect(std::int32_t width, std::int32_t height) {
        if (m_surface) m_surface->set_aspect(width, height);
    }

    bool Uyvy() const { return m_format == platform::OverlayFormat::Uyvy; }
    std::uint32_t MinStretch() const { return m_minStretch; }
    bool NoStretchMark() const { return m_noStretch; }
    void ClearNoStretchMark() { m_noStretch = false; }

private:
    std::unique_ptr<platform::OverlayDisplay> m_display;
    std::unique_ptr<platform::OverlaySurface> m_surface;
    platform::OverlayFormat m_format = platform::OverlayFormat::Yuy2;
    std::uint32_t m_minStretch = 0;
    bool m_noStretch = false;
    orvex::Rect m_screen{};
};

OverlayOutput& Output();

}  // namespace orvex::pictor
