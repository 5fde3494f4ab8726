/*
 * Adjusts a source and destination rectangle pair to an overlay's stretch limits and alignments.
 * The caps from EffectiveOverlayCaps are what both fit functions take. Each fit applies the
 * stretch limit first, then aligns the left edge, then derives the right edge from the moved left,
 * so the order of steps matters. Products are formed in 64 bits and saturated back to 32.
 * ClipToScreen edits both rectangles in place, while the fits and LetterboxRect work on copies.
 */
#include "OverlayFit.h"

#include <algorithm>

namespace orvex::pictor {
namespace {

using platform::OverlayCaps;

std::int64_t round_up(std::int64_t v, std::int64_t m) { return (v + m - 1) / m * m; }
// Towards minus infinity, so a destination left of the screen stays aligned.
std::int64_t round_down(std::int64_t v, std::int64_t m) {
    // Division truncates towards zero, so a negative value with a remainder needs one step more:
    // -5 with m = 4 gives q = -1, then -2, and the result is -8.
    const std::int64_t q = v / m;
    return (v % m != 0 && v < 0 ? q - 1 : q) * m;
}
std::int32_t narrow(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// Shrinks the extent [low, high) of a source to what a minimum stretch
// allows for a destination extent `dest`.
void shrink_for_min_stretch(std::int32_t low, std::int32_t& high, std::int64_t dest, std::uint32_t minStretch) {
    const std::int64_t extent = static_cast<std::int64_t>(high) - low;
    if (extent <= 0) return;
    // The factor is truncated, and dividing by the minimum plus one keeps the new extent within
    // the limit. Extent 1000 into 300 with minimum 500 has factor 300, so it shrinks to 300000 /
    // 501 = 598, whose factor is 501.
    if (dest * 1000 / extent < minStretch) high = narrow(low + dest * 1000 / (static_cast<std::int64_t>(minStretch) + 1));
}

void limit_to_max_stretch(std::int32_t low, std::int32_t& high, std::int64_t source, std::uint32_t maxStretch) {
    if (source <= 0) return;
    const std::int64_t extent = static_cast<std::int64_t>(high) - low;
    if (maxStretch < extent * 1000 / source) high = narrow(low + source * maxStretch / 1000);
}

}  // namespace

OverlayCaps EffectiveOverlayCaps(const std::optional<OverlayCaps>& reported) {
    OverlayCaps caps = reported.value_or(OverlayCaps{0});
    if (!reported || !(caps.flags & platform::kOverlayCapOverlay)) {
        // Flags are only added, so other flags and limits the display reported still apply.
        caps.flags |= platform::kOverlayCapOverlay | platform::kOverlayCapStretch;
    }
    return caps;
}

Rect FitSourceRect(Rect source, const Rect& destination, const OverlayCaps& caps, bool noStretchMark) {
    const std::int64_t dw = std::max(destination.width(), 0), dh = std::max(destination.height(), 0);
    if (!noStretchMark && (caps.flags & platform::kOverlayCapStretch) && caps.minStretch != 0) {
        shrink_for_min_stretch(source.left, source.right, dw, caps.minStretch);
        shrink_for_min_stretch(source.top, source.bottom, dh, caps.minStretch);
    } else {
        // A zero minimum stretch also lands here, even with stretch hardware.
        if (dw < source.width()) source.right = narrow(source.left + dw);
        if (dh < source.height()) source.bottom = narrow(source.top + dh);
    }
    if ((caps.flags & platform::kOverlayCapAlignBoundarySrc) && caps.srcBoundaryAlign != 0) {
        // The right edge stays put, so this narrows the source; the width below must be taken
        // afterwards. Left 5, right 105 and boundary 8 give left 8, width 97, then 96 at size
        // alignment 16.
        source.left = narrow(round_up(source.left, caps.srcBoundaryAlign));
    }
    const std::int64_t sizeAlign =
        (caps.flags & platform::kOverlayCapAlignSizeSrc) && caps.srcSizeAlign >= 16 ? caps.srcSizeAlign : 16;
    const std::int64_t width = std::max(source.width(), 0);
    // A width below the alignment becomes 0, leaving an empty source.
    source.right = narrow(source.left + width / sizeAlign * sizeAlign);
    const std::int64_t height = std::max(source.height(), 0);
    source.bottom = narrow(source.top + height / 4 * 4);
    return source;
}

Rect FitDestRect(const Rect& source, Rect destination, const OverlayCaps& caps) {
    if ((caps.flags & platform::kOverlayCapStretch) && caps.maxStretch != 0) {
        limit_to_max_stretch(destination.left, destination.right, source.width(), caps.maxStretch);
        limit_to_max_stretch(destination.top, destination.bottom, source.height(), caps.maxStretch);
    }
    if ((caps.flags & platform::kOverlayCapAlignBoundaryDest) && caps.destBoundaryAlign != 0) {
        destination.left = narrow(round_down(destination.left, caps.destBoundaryAlign));
    }
    if ((caps.flags & platform::kOverlayCapAlignSizeDest) && caps.destSizeAlign != 0) {
        // Measured from the aligned left, so the width includes the pixels gained there.
        destination.right = narrow(destination.left + round_up(std::max(destination.width(), 0), caps.destSizeAlign));
    }
    return destination;
}

void ClipToScreen(Rect& source, Rect& destination, const Rect& screen) {
    if (source.width() <= 0 || source.height() <= 0) return;
    const std::int64_t xScale = static_cast<std::int64_t>(destination.width()) * 1000 / source.width();
    const std::int64_t yScale = static_cast<std::int64_t>(destination.height()) * 1000 / source.height();
    // The scales are divisors below. One truncates to 0 when the destination is under a thousandth
    // of the source, and both rectangles then stay unchanged.
    if (xScale <= 0 || yScale <= 0) return;
    if (destination.left < screen.left) {
        // At scale 2000, 100 destination pixels off screen remove 50 source pixels.
        source.left = narrow(source.left + (static_cast<std::int64_t>(screen.left) - destination.left) * 1000 / xScale);
        destination.left = screen.left;
    }
    if (destination.top < screen.top) {
        source.top = narrow(source.top + (static_cast<std::int64_t>(screen.top) - destination.top) * 1000 / yScale);
        destination.top = screen.top;
    }
    if (destination.right > screen.right) {
        source.right = narrow(source.right - (static_cast<std::int64_t>(destination.right) - screen.right) * 1000 / xScale);
        destination.right = screen.right;
    }
    if (destination.bottom > screen.bottom) {
        source.bottom =
            narrow(source.bottom - (static_cast<std::int64_t>(destination.bottom) - screen.bottom) * 1000 / yScale);
        destination.bottom = screen.bottom;
    }
}

Rect LetterboxRect(Rect destination) {
    destination.top += destination.height() / 8;
    // The height here is already reduced: 480 loses 60, then 420 / 8 = 52, leaving 368.
    destination.bottom -= destination.height() / 8;
    return destination;
}

OutputSize OverlayOutputSize(const Rect& fittedSource, std::uint32_t shownWidth, std::uint32_t pictureHeight) {
    // Clamped before the cast, since a negative width would become a huge unsigned value.
    const auto w = static_cast<std::uint32_t>(std::max(fittedSource.width(), 0));
    const auto h = static_cast<std::uint32_t>(std::max(fittedSource.height(), 0));
    return {std::min(w, shownWidth), std::min(h, pictureHeight)};
}

}  // namespace orvex::pictor
